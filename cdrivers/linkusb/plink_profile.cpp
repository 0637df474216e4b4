/*
 * Defines the two constant setups of the PowerLinc USB driver, one per product id. MakeBuild fills
 * a host-side profile and a USB device table with shared values; the builds differ only in log
 * tag, product id and the text for a failed interface open. cPlinkDriver keeps a reference to its
 * build, so a build must outlive the driver using it.
 */
#include "cdrivers/linkusb/plink_profile.h"

namespace {

PlinkBuild MakeBuild(const char* tag, std::uint16_t productId, const char* interfaceOpenFailureText) {
  DriverProfile p = UsbDriverProfile({.tag = tag,
                                      .banner = "PowerLinc PNX version 2.0\r",
                                      .longestHostPacket = 62,
                                      .deviceReadSize = 8,
                                      .logTextLimit = 195,
                                      .hexDumpLimit = 59},
                                     "PowerLinc");
  p.socketFailure.text = "Plink could not create a socket.";
  p.resolveFailure.text = "Plink unable to resolve host.";
  p.connectFailure.text = "Plink unable to open the socket.";
  p.tooLongText = "Command packet too long";
  p.logHostMessages = true;

  UsbDeviceTable t;
  t.deviceWord = "PowerLinc";
  t.vendorId = 0x10BF;
  t.productId = productId;
  // Matches the 8 bytes of PlinkReport, as do deviceReadSize and writeSize, so the three belong
  // together.
  t.reportSize = 8;
  // Reports of another size reach the driver, which drops them with a line.
  t.onlyFullReports = false;
  t.readAgainAfterFailure = true;
  t.writeSize = 8;
  t.logWriteFailures = false;
  t.notFoundText = "No Powerlincs Found";
  t.interfaceOpenFailureText = interfaceOpenFailureText;
  t.pipeFailureText = "Cannot open the Plink Pipe";
  t.openFailureText = "Error opening PowerLinc (1)";
  return PlinkBuild{p, t};
}

}  // namespace

// The message spells out the product id by hand, so it must change together with the number passed
// before it.
const PlinkBuild kPlinkProduct2 =
    MakeBuild("PlinkCU: ", 0x0002,
              "PowerLinc - Make sure no kernel driver holds the device 10bf:0002 and that this user may open it "
              "(udev rule).");
const PlinkBuild kPlinkProduct1 =
    MakeBuild("Plink: ", 0x0001,
              "PowerLinc - Make sure no kernel driver holds the device 10bf:0001 and that this user may open it "
              "(udev rule).");
