/*
 * Hands one CM15 driver and its profile to RunCDriver, whose result becomes the exit status.
 */
#include "cdrivers/common/skeleton.h"
#include "cdrivers/powerusb/cm15_driver.h"
#include "cdrivers/powerusb/cm15_profile.h"

int main(int argc, char** argv) {
  static cCM15Driver driver;
  return RunCDriver(kCM15Profile, driver, argc, argv);
}
