// The emulated USB bus of a test process (umockdev): one testbed for the
// whole process, since dropping a testbed clears umockdev's directory
// setting process-wide and a later testbed's "remove" events would be lost.
#pragma once

#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace testsupport {

// Starts the program again under umockdev's preload library when it is not
// running under it yet (the emulated device nodes and uevents need it).
// Under gcc's AddressSanitizer its runtime is preloaded first. Call at the
// very start of main; returns only when the preload is in place.
void EnsureUmockdevPreload(int argc, char** argv);

class UsbTestbed {
 public:
  static UsbTestbed& Instance();

  UMockdevTestbed* Get() const { return testbed_; }
  // The testbed's root; programs started by the test get it as UMOCKDEV_DIR.
  std::string RootDir() const;
  // A device number not used before in this process: a device plugged in
  // again gets a new one, as a real bus gives it.
  int NextDeviceNumber() { return ++lastDeviceNumber_; }

 private:
  UsbTestbed();
  UMockdevTestbed* testbed_ = nullptr;
  int lastDeviceNumber_ = 1;
};

}  // namespace testsupport
