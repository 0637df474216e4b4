// The reader object: it turns the tag reader's byte stream into sightings,
// keeps the table of tags in range and tells the host when a tag arrives
// ("RFIDSense") and, once unseen for longer than the tag time-out, when it
// has gone ("RFIDNoSense"). It is the device port's receiver; the main loop
// calls its time-out sweep.
//
// Sighting times come from the event loop's monotonic clock, so a change of
// the wall clock neither ends every tag at once nor keeps them forever.
// A port error ends the driver: every sighting after it would be lost.
#pragma once

#include <string>

#include "drivers/tagreader/reader_type.h"
#include "drivers/tagreader/tag_table.h"
#include "ports/abstract_port.h"

class cRFID : public iAbstractPortReceiver {
 public:
  // `type` as the command line gives it; `timeoutSeconds` as its number.
  cRFID(std::string type, int timeoutSeconds, size_t tableCapacity = tagreader::TagTable::kDefaultCapacity);

  // The reader type as given, and the kind it names.
  const std::string MyType;
  const tagreader::ReaderKind Kind;
  // Tag time-out in seconds.
  const int Timeout;
  // Received bytes not yet cut into frames.
  std::string buffer;
  // The tags in range.
  tagreader::TagTable StateBuffer;

  // --- from the device port ---
  void PortDataAvailable(const std::string& data) override;
  void PortError(const std::string& message, int code) override;

  // Cut the frames of each reader kind off `buffer` and record them.
  void ParseParallax();
  void ParseOrvo();

  // Reports gone, and forgets, every tag unseen for longer than Timeout.
  void ProcessTimeouts();

 private:
  // One tag seen: an arrival report when it is new to the table.
  void Record(const std::string& tag);
  void DropOverlongBuffer();

  bool toldUnrecognised_ = false;
};

namespace tagreader {

// Whether `tag` fits the address field of a host report whole. A longer one
// would be cut and so name a different tag.
bool FitsHostReport(const std::string& tag);

// The event loop's clock in seconds.
double NowSeconds();

}  // namespace tagreader
