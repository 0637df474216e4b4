/*
 * Hands the one driver object and its profile to RunCDriver, whose result becomes the exit status.
 */
#include "cdrivers/common/skeleton.h"
#include "cdrivers/ioline/ioline_driver.h"

int main(int argc, char** argv) {
  static cBarixDriver driver;
  return RunCDriver(kBarixProfile, driver, argc, argv);
}
