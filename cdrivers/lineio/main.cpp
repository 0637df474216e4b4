#include "cdrivers/common/skeleton.h"
#include "cdrivers/lineio/lineio_driver.h"

int main(int argc, char** argv) {
  static cDIYDriver driver;
  return RunCDriver(kDIYProfile, driver, argc, argv);
}
