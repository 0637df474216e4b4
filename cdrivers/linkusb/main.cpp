// One source for both builds: PNX_PLINK_PRODUCT names the USB product id
// the program serves (2 for linkusb, 1 for linkusb1).
#include "cdrivers/common/skeleton.h"
#include "cdrivers/linkusb/plink_driver.h"
#include "cdrivers/linkusb/plink_profile.h"

#if PNX_PLINK_PRODUCT == 2
#define PNX_PLINK_BUILD kPlinkProduct2
#elif PNX_PLINK_PRODUCT == 1
#define PNX_PLINK_BUILD kPlinkProduct1
#else
#error "PNX_PLINK_PRODUCT must be 1 or 2"
#endif

int main(int argc, char** argv) {
  static cPlinkDriver driver(PNX_PLINK_BUILD);
  return RunCDriver(driver.Build().profile, driver, argc, argv);
}
