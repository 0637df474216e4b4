/*
 * Starts the driver by handing its profile and object to the shared skeleton.
 */
#include "cdrivers/common/skeleton.h"
#include "cdrivers/meshline/meshline_driver.h"
#include "cdrivers/meshline/meshline_profile.h"

int main(int argc, char** argv) {
  static cMeshlineDriver driver;
  return RunCDriver(kMeshlineProfile, driver, argc, argv);
}
