/*
 * Runs the CM19 driver; the result of RunCDriver becomes the exit status.
 */
#include "cdrivers/common/skeleton.h"
#include "cdrivers/radiousb/cm19_driver.h"
#include "cdrivers/radiousb/cm19_profile.h"

int main(int argc, char** argv) {
  static cCM19Driver driver;
  return RunCDriver(kCM19Profile, driver, argc, argv);
}
