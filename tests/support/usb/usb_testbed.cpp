#include "tests/support/usb/usb_testbed.h"

#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {

void EnsureUmockdevPreload(int argc, char** argv) {
  const char* existing = std::getenv("LD_PRELOAD");
  if (existing != nullptr && std::strstr(existing, "libumockdev-preload") != nullptr) return;
  std::string preload;
#if defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
  // gcc's ASan insists on being the first library loaded.
  preload = "libasan.so.8:";
#endif
  preload += "libumockdev-preload.so.0";
  if (existing != nullptr && *existing != '\0') {
    preload += ":";
    preload += existing;
  }
  setenv("LD_PRELOAD", preload.c_str(), 1);
  (void)argc;
  execv("/proc/self/exe", argv);
  std::perror("cannot run the tests again under umockdev's preload");
  std::exit(127);
}

UsbTestbed& UsbTestbed::Instance() {
  // Never destroyed: see the header.
  static UsbTestbed* instance = new UsbTestbed();
  return *instance;
}

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {
  // Programs started by the tests find the emulated bus through this.
  setenv("UMOCKDEV_DIR", RootDir().c_str(), 1);
}

std::string UsbTestbed::RootDir() const {
  char* root = umockdev_testbed_get_root_dir(testbed_);
  std::string text = root != nullptr ? root : "";
  g_free(root);
  return text;
}

}  // namespace testsupport
