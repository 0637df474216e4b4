// What sets one C driver apart from the others. The skeleton (skeleton.h) is
// written once; each program hands it a profile with its words, limits and
// exit codes, and an iCDriver (skeleton.h) with its device routines.
//
// A profile is never made from nothing: a driver starts from the base of
// its family, UsbDriverProfile or LineDriverProfile, which takes the values
// every driver must state itself (DriverBasics: leaving one out does not
// compile) and fills the rest with its family's values. The driver then
// changes what its own program does differently.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

// A value the code stating it must give: it has no default, so an
// aggregate initialiser that leaves it out does not compile.
template <typename T>
class Required {
 public:
  Required(T value) : value_(value) {}  // NOLINT: stated as a plain value
  T get() const { return value_; }

 private:
  T value_;
};

// When the device is closed on one way of ending.
enum class DeviceClose { kKeep, kBeforeText, kAfterPause };

// One way of ending, in this order: the device closed when `close` is
// kBeforeText, the text logged at level 4 (nothing when null; a "%d" in it
// takes the number the end is reported with), a pause, the device closed
// when `close` is kAfterPause, then the exit with `status`.
struct DriverEnd {
  const char* text = nullptr;
  DeviceClose close = DeviceClose::kKeep;
  std::chrono::milliseconds pause{0};
  int status = 0;
};

// A failure while the host link is set up. With a system-log ident in the
// profile the text goes to the system log at LOG_ALERT (USB drivers),
// otherwise it is printed on standard output followed by a newline.
struct HostLinkFailure {
  const char* text = nullptr;
  int status = 1;
};

// Whose log packets carry the tag.
enum class LogTag {
  kEveryLog,       // every log packet
  kDebugLogsOnly,  // LogDebug's only; LogMessage (and so HexDump) sends the bare text
};

// What every driver states itself; the family bases take it.
struct DriverBasics {
  // Put in front of log texts (see LogTag) and into the greeting, e.g.
  // "CM15: ".
  Required<const char*> tag;
  // Printed on standard output, as it stands, when the program gets no
  // argument at all.
  Required<const char*> banner;
  // Host packets whose length byte is above this are refused.
  Required<std::size_t> longestHostPacket;
  // Bytes taken from the device descriptor in one read (at most
  // kMaxDeviceRead).
  Required<std::size_t> deviceReadSize;
  // LogMessage drops texts longer than this.
  Required<std::size_t> logTextLimit;
  // HexDump refuses more bytes than this with "HexDump length error".
  Required<std::size_t> hexDumpLimit;
};

class DriverProfile {
 public:
  const char* tag;
  LogTag logTag = LogTag::kEveryLog;
  const char* banner;
  int bannerStatus;
  // Arguments after the program name below which the driver prints "Not
  // enough arguments.  I give up. " and ends with status 1.
  int minArguments = 3;

  // System-log ident of LogToSystem; also decides where host-link failures
  // go (see HostLinkFailure).
  const char* systemLogIdent = nullptr;
  HostLinkFailure socketFailure;
  HostLinkFailure resolveFailure;
  HostLinkFailure connectFailure;

  // Host packets whose length byte is above longestHostPacket (or too short
  // to hold their own header) are refused: what the host has sent by then
  // is dropped without waiting for more, tooLongText is logged and the
  // driver ends with status 0.
  std::size_t longestHostPacket;
  const char* tooLongText = "Command packet too long";
  // Empty: a host packet that comes in pieces is kept across turns of the
  // loop until its rest arrives, the device being served meanwhile. Set: the
  // rest must come within this time of the first bytes; a packet still
  // incomplete then logs "UM PACKET INCOMPLETE" and ends the driver with
  // status 0. The device is served meanwhile either way.
  std::optional<std::chrono::milliseconds> incompleteHostPacketEndsAfter;
  // Every host packet is logged with LogDebug("Message from the UM").
  bool logHostMessages = false;

  std::size_t deviceReadSize;
  // Each byte of a device read is handed to HexDump and DeviceInput alone,
  // as if it had been read by itself: a driver whose device is read a byte
  // at a time keeps exactly that behaviour (one dump per byte in debug
  // mode) without a loop turn and a system call per byte.
  bool handsDeviceBytesSingly = false;
  // PCT.pingCount is set to this after every read from the device (the USB
  // drivers' ping count-down starts again); untouched when empty.
  std::optional<short> pingCountAfterDeviceInput;

  std::size_t logTextLimit;
  std::size_t hexDumpLimit;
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
  DriverEnd hostClosed;
  // A read from the host failed (as opposed to the end of the stream); the
  // end's "%d" takes the read's result. Empty: handled as hostClosed.
  std::optional<DriverEnd> hostReadFailed;
  // The device descriptor reached its end (or failed).
  DriverEnd deviceEnded;
  // The wait on both descriptors failed.
  DriverEnd waitFailed;
  // The wait returned with neither descriptor ready. The text is always
  // logged; the driver ends only when neitherReadyEnds is set.
  DriverEnd neitherReady;
  bool neitherReadyEnds = true;

 private:
  explicit DriverProfile(const DriverBasics& basics);
  friend DriverProfile UsbDriverProfile(const DriverBasics& basics, const char* systemLogIdent);
  friend DriverProfile LineDriverProfile(const DriverBasics& basics);
};

// The USB interface drivers: banner status 10, host-link failures in the
// system log under `systemLogIdent` with statuses 2, 3 and 4, the host's
// close ends with 7 after two seconds, a failed wait with 5, a wait with
// neither descriptor ready with 6, and the ping count-down starts again at
// 5 after device input.
DriverProfile UsbDriverProfile(const DriverBasics& basics, const char* systemLogIdent);

// The serial and network line drivers: banner status 0, host-link failures
// on standard output with status 1, the host's close ends with 0 at once
// after the device is closed, a failed wait and a wait with neither
// descriptor ready end with 1, and the device is left open on both.
DriverProfile LineDriverProfile(const DriverBasics& basics);

// Largest read of the device descriptor the skeleton makes in one turn.
inline constexpr std::size_t kMaxDeviceRead = 256;

// The profile of the running program; logging and the skeleton read it.
// Reading it before a program installed one is a programming error: the
// process says so on standard error and aborts.
const DriverProfile& ActiveProfile();
void UseDriverProfile(const DriverProfile& profile);
// Takes the installed profile away again (tests).
void ForgetDriverProfile();
