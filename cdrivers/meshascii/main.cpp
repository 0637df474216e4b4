/*
 * Hands the single driver object to RunCDriver, whose result becomes the exit code.
 */
#include "cdrivers/common/skeleton.h"
#include "cdrivers/meshascii/vizia_driver.h"

int main(int argc, char** argv) {
  static cViziaDriver driver;
  return RunCDriver(kViziaProfile, driver, argc, argv);
}
