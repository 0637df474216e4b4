// A Z-Wave controller's serial API as the benchmark and the soak need it:
// it acknowledges the driver's frames, answers the start-up and discovery
// requests with a network of itself (node 1) and one dimmer, and answers a
// SEND_DATA request with its acknowledgement, response and callback.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "bench/driver_rows.h"

namespace bench {

inline constexpr std::uint8_t kZWaveDimmer = 8;

// SOF, length, `body`, checksum.
std::string ZWaveFrame(std::initializer_list<std::uint8_t> body);
std::unique_ptr<DeviceModel> MakeZWaveModel();
// Frames with a bad checksum or an impossible length, stray control bytes.
std::string ZWaveJunk(Rng& rng);

}  // namespace bench
