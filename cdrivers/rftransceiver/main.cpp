/*
 * Runs the transceiver driver in the shared driver loop with its profile.
 */
#include "cdrivers/common/skeleton.h"
#include "cdrivers/rftransceiver/rftransceiver_driver.h"

int main(int argc, char** argv) {
  static cRfxTransceiver driver;
  return RunCDriver(kRFXnProfile, driver, argc, argv);
}
