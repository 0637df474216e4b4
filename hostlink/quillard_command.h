// One packet exchanged with the Quillard host.
//
// A packet has two wire forms:
//   - the common form: a header letter, a length byte, twelve one-byte fields
//     (or a tail chosen by the command), blanks and a closing carriage return;
//   - the key/value form: "J", a 16-bit length, a flags byte and a table of
//     four-byte keys with text values.
// A packet is in the key/value form once a key has been stored in it or a
// key/value packet has been read into it (isMultiPacket).
//
// All strings are byte strings. Text comparisons (header letters, command
// codes) ignore letter case. Byte positions in the comments count from 1.
//
// Limits of the wire forms and what the writers do about them:
//   - one-byte fields (TransactionID, Flags, level, param1, param2) are written
//     modulo 256, so -1 goes out as 255 and 256 as 0;
//   - a common packet is at most 255 bytes: a longer one is cut to 255 bytes,
//     the carriage return kept as its last byte;
//   - a key/value packet is at most 65535 bytes: the longest values are cut
//     to a common cap until it fits (trailing entries are dropped only when
//     even the keys alone do not fit), and the length field stays exact;
//   - raw data for the device (SetRawData) is at most kMaxRawDataBytes.
// Every such cut sets `Clipped`, so the sender can log it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class cQuillardCommand {
 public:
  // Longest packet whose length fits the one-byte length field.
  static constexpr size_t kMaxCommonPacketBytes = 255;
  // Longest packet whose length fits the 16-bit length field.
  static constexpr size_t kMaxMultiPacketBytes = 65535;
  // Most raw bytes an "X" packet carries: 255 less header, length, the nine
  // one-byte fields before the data and the carriage return.
  static constexpr size_t kMaxRawDataBytes = 244;

  // --- Common-form fields (the comment gives the byte on the wire) ---
  std::string Header;         // 1: one letter "X", "Y", "M", "N", "L", "E" ("X" when empty)
  std::string Version;        // 3 ("a" when empty)
  int TransactionID = 0;      // 4 (64 when 0)
  std::string UnitClass;      // 6 ("X" when empty)
  int Flags = 0;              // 7: flag bits, see the Booleans below
  std::string Code;           // 8 ("0" when empty); error code of an "E" packet
  std::string Command;        // 9: X10 function, driver command, "A", "X" or "Z"
  std::string Address1;       // 10: X10 house code; raw-data count in "X" packets
  std::string Address2;       // 11 on: X10 unit code; raw data in "X" packets
  int level = 0;              // 12 (a received 76 reads as 0)
  int param1 = 0;             // 13
  int param2 = 0;             // 14
  bool fDoTransmit = false;   // flag bit 128
  bool fCCM = false;          // flag bit 64: a command for the driver itself
  bool fAddressOnly = false;  // flag bit 32
  bool fCommandOnly = false;  // flag bit 16
  bool fWireless = false;     // flag bit 8
  bool fPassThrough = false;  // flag bit 4
  std::string RawCommonCommand;  // the received packet as it came, either form
  std::string InterfaceType;     // 5 ("L" when empty); "P": byte 16 is a signal strength
  std::chrono::system_clock::time_point TimeStamp;  // when the object was made
  int PacketLength = 0;          // read: the length byte; written: the written length
  bool fStacked = false;         // flag bit 2
  std::string LogMessage;        // text of a received "L" packet
  std::string Name;              // not used by the host link
  bool WaitForAck = false;       // not used by the host link
  std::string analog3;           // "A" packets: characters after the level byte,
  std::string analog2;           //   analog0 first
  std::string analog1;
  std::string analog0;
  int rawAnalog16 = 0;           // "M" packets: bytes 13 to 16 as hexadecimal
  bool fSecurity = false;        // not used by the host link
  double SentAtTicks = 0;        // not used by the host link
  int LogData = 0;               // log level of a received "L" packet
  bool LowBattery = false;       // the reader cleared a low-battery mark
  double DoubleMeasurement = 0;  // value of a "Z" packet (written only)

  // --- Key/value form ---
  bool isMultiPacket = false;
  // The key table; empty optional until the first key is stored or a
  // key/value packet is read. Keys are always four bytes.
  std::optional<std::map<std::string, std::string>> MultiDict;
  int MultiFlags = 0;         // flags byte of a received key/value packet
  bool LittleEndian = false;  // bit 7 of MultiFlags

  // --- Diagnostics for the host socket ---
  // Set (and never cleared) when SetRawData or a writer had to drop bytes to
  // keep a length field exact.
  bool Clipped = false;
  // Set by initFromMultiPacket when the packet ended inside an entry; the
  // complete entries before it were kept.
  bool TruncatedEntry = false;

  cQuillardCommand();

  // Fills this new packet from one common-form packet. False for an error
  // ("E") packet and for a header letter that is not X, Y, L, M or N.
  bool InitFromCommonMessage(const std::string& packet);

  // Readable texts (no side effects).
  std::string DebugString() const;
  std::string GetCommandCodeDescription() const;
  std::string GetLogLine() const;
  std::string GetErrorCodeDescription() const;

  // X10 address: house letter "A".."P" and unit number "1".."16".
  std::string GetHouseCode() const;
  std::string GetUnitCode() const;
  void SetHouseCode(const std::string& letter);
  void SetUnitCode(int unit);

  void SetCommand(const std::string& code) { Command = code; }

  // Exclusive-or of Flags with the number the text holds ("64", "&h40",
  // "&b1000000"); calling it twice with the same bits restores the packet.
  void SetFlag(const std::string& bits);
  // Derives the seven flag Booleans from Flags.
  void ParseFlags();

  // The wire form: the key/value form when the packet has a key table and
  // isMultiPacket is set, else the common form. Stores the defaults it writes
  // in the fields and the written length in PacketLength.
  std::string GetRawCommand();

  // Makes the packet carry raw bytes for a device: the count in Address1,
  // the bytes in Address2. The caller sets Command to "X".
  void SetRawData(const std::string& data);
  // The raw bytes of a received "X" packet: as many bytes from byte 11 on as
  // byte 10 says, but never more than the packet holds.
  std::string GetSendRawData() const;

  // Key/value access. Keys are brought to four bytes first: shorter keys get
  // leading blanks, longer keys keep their last four bytes. Lookups compare
  // bytes exactly.
  std::string GetMulti(const std::string& key) const;
  bool HasKey(const std::string& key) const;
  std::vector<std::string> GetKeys() const;
  void SetMulti(const std::string& key, const std::string& value);

  // The key/value form (the common form when there is no key table).
  std::string GetRawMultipacket();
  // Fills this new packet from one key/value packet; always true.
  bool initFromMultiPacket(const std::string& packet);

  // The acknowledgement of this packet: mcmd "ACK" and this packet's PkID.
  cQuillardCommand MakeAck() const;

 private:
  std::string WriteCommonForm();
};
