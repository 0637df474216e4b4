/*
 * Runs the receiver driver in the shared driver loop under its RFX profile.
 */
#include "cdrivers/common/skeleton.h"
#include "cdrivers/rfreceiver/rfreceiver_driver.h"

int main(int argc, char** argv) {
  static cRfxReceiver driver;
  return RunCDriver(kRFXProfile, driver, argc, argv);
}
