/*
 * Hands RunCDriver one static driver, which lives until the process exits.
 */
#include "cdrivers/common/skeleton.h"
#include "cdrivers/lineio/lineio_driver.h"

int main(int argc, char** argv) {
  static cLineioDriver driver;
  return RunCDriver(kLineioProfile, driver, argc, argv);
}
