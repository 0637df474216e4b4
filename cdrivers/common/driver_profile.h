// What sets one C driver apart from the others. The skeleton (skeleton.h) is
// written once; each program hands it a profile with its words, limits and
// exit codes, and an iCDriver (skeleton.h) with its device routines.
#pragma once

#include <chrono>
#include <cstddef>

// One way of ending: the text logged at level 4 (nothing when null), whether
// the device is closed first and the exit status.
struct DriverEnd {
  const char* text = nullptr;
  bool closeDevice = false;
  int status = 0;
};

// A failure while the host link is set up. With a system-log ident in the
// profile the text goes to the system log at LOG_ALERT (USB drivers),
// otherwise it is printed on standard output followed by a newline.
struct HostLinkFailure {
  const char* text = nullptr;
  int status = 1;
};

struct DriverProfile {
  // Put in front of every log text and into the greeting, e.g. "DIY: ".
  const char* tag = "";
  // Printed on standard output, as it stands, when the program gets no
  // argument at all; then the program ends with bannerStatus.
  const char* banner = "";
  int bannerStatus = 10;

  // System-log ident of Log_Fatal_Error; also decides where host-link
  // failures go (see HostLinkFailure).
  const char* systemLogIdent = nullptr;
  HostLinkFailure socketFailure{"Could not create a socket.", 1};
  HostLinkFailure resolveFailure{"Unable to resolve host.", 1};
  HostLinkFailure connectFailure{"Unable to open the socket.", 1};

  // Host packets whose length byte is above this are refused (as are those
  // too short to hold their own header): the stream is drained until the
  // host lets go, tooLongText is logged and the driver ends with status 0.
  std::size_t longestHostPacket = 62;
  const char* tooLongText = "Command packet too long";
  // How long the rest of a host packet may take to arrive once its first
  // bytes are in. A packet still incomplete then ends the driver (status 0):
  // the stream can no longer be cut into packets.
  std::chrono::milliseconds hostPacketDeadline{2000};
  // Every host packet is logged with LogDebug("Message from the UM").
  bool logHostMessages = false;

  // Bytes taken from the device descriptor in one read (at most
  // kMaxDeviceRead).
  std::size_t deviceReadSize = 100;

  // LogMessage drops texts longer than this.
  std::size_t logTextLimit = 195;
  // HexDump refuses more bytes than this with "HexDump length error".
  std::size_t hexDumpLimit = 59;
  // The HexDump stamp carries debugVal after the milliseconds.
  bool hexDumpStampsDebugVal = false;

  // CCM letters answered by the skeleton itself (any of "AMDPQ"); every
  // other letter the driver does not take is logged as unimplemented.
  const char* sharedCcm = "AMDPQ";
  // Level of "Entering Debug Mode" ("Exiting Debug Mode" is always 2).
  int debugOnLevel = 4;
  // CCM "Q" closes the device before the driver ends with status 0.
  bool quitClosesDevice = true;

  // The host closed its end of the link.
  DriverEnd hostClosed{"QL Manager closed port, Closing here too.", true, 7};
  // The host link is closed for a while before the driver ends (the USB
  // drivers give the host two seconds).
  std::chrono::milliseconds hostClosedPause{2000};
  // The device descriptor reached its end (or failed).
  DriverEnd deviceEnded{"Quitting. Unspecified response from port drivers.", true, 0};
  // The wait on both descriptors failed.
  DriverEnd waitFailed{"Select returned undocumented error", true, 5};
  // The wait returned with neither descriptor ready. The text is always
  // logged; the driver ends only when neitherReadyEnds is set.
  DriverEnd neitherReady{"An Unexpected code was returned from select", true, 6};
  bool neitherReadyEnds = true;
};

// Largest read of the device descriptor the skeleton makes in one turn.
inline constexpr std::size_t kMaxDeviceRead = 256;

// The profile of the running program; logging and the skeleton read it.
// Until a program installs its own, a neutral default is in force.
const DriverProfile& ActiveProfile();
void UseDriverProfile(const DriverProfile& profile);
