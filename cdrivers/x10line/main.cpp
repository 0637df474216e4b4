/*
 * Passes one driver and its profile to RunCDriver, whose result becomes the exit status.
 */
#include "cdrivers/common/skeleton.h"
#include "cdrivers/x10line/x10line_driver.h"

int main(int argc, char** argv) {
  static cVosketDriver driver;
  return RunCDriver(kVosketProfile, driver, argc, argv);
}
