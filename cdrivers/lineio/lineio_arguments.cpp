#include "cdrivers/lineio/lineio_arguments.h"

#include <cstring>

namespace {

// Argument `index`, or "" when the command line is shorter.
const char* Argument(int argc, char** argv, int index) {
  return index < argc && argv[index] != nullptr ? argv[index] : "";
}

char FirstOf(int argc, char** argv, int index) { return Argument(argc, argv, index)[0]; }

}  // namespace

unsigned BaudForSpeedIndex(int index) { return static_cast<unsigned>(*rt::BaudForRateIndex(index & 0x0F)); }

int SpeedIndexOf(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  const char* end = text + std::strlen(text);
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  // Only the low four bits are used, so the number is kept modulo 16 and
  // no text can overflow it.
  int value = 0;
  for (const char* digit = text; digit < end && *digit >= '0' && *digit <= '9'; ++digit) {
    value = (value * 10 + (*digit - '0')) & 0x0F;
  }
  return negative ? (-value) & 0x0F : value;
}

SerialSettings SerialSettingsFromArguments(int argc, char** argv) {
  SerialSettings settings;
  settings.baud = BaudForSpeedIndex(SpeedIndexOf(Argument(argc, argv, 5)));
  settings.dataBits = FirstOf(argc, argv, 6) == '7' ? 7 : 8;
  switch (FirstOf(argc, argv, 7)) {
    case 'N': settings.parity = Parity::None; break;
    case 'O': settings.parity = Parity::Odd; break;
    default: settings.parity = Parity::Even; break;
  }
  settings.twoStopBits = FirstOf(argc, argv, 8) == '2';
  settings.dtr = FirstOf(argc, argv, 10) == 'Y' ? DtrAtOpen::kOn : DtrAtOpen::kOff;
  return settings;
}
