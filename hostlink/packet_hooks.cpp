/*
 * Supplies empty hook bodies and the signal strength's storage, initially zero.
 */
#include "hostlink/packet_hooks.h"

namespace QuillardSupport {

int gSignalStrength = 0;

void ErrorPacketReceived(const cQuillardCommand&) {}

void LogCommandReceived(const cQuillardCommand&) {}

}  // namespace QuillardSupport
