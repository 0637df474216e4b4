/*
 * Plays the controller's end of a Z-Wave serial line with two threads. One cuts the driver's bytes
 * into frames, answers them and queues responses; the other sends queued frames in order, waits
 * for the driver's ACK and repeats a frame that gets none. mutex_ guards the queue and the
 * records, lineMutex_ puts the controller's frames and its answers in one order, and writeMutex_
 * keeps the bytes of two writes apart; where the first two are nested, lineMutex_ comes first.
 * Start launches the threads and Stop joins them; tests script reactions, then wait on changed_ or
 * read the counters.
 */
#include "tests/support/fake_zwave_controller.h"

#include <utility>

#include "tests/support/line_device.h"

namespace testsupport {
namespace {

// SOF opens a frame; the other three are complete one-byte answers to a frame.
constexpr std::uint8_t kSOF = 0x01;
constexpr std::uint8_t kACK = 0x06;
constexpr std::uint8_t kNAK = 0x15;
constexpr std::uint8_t kCAN = 0x18;

}  // namespace

// The controller is a node of its own network, so the node list in InitData includes it. No lock
// is needed, as no thread runs yet.
FakeZWaveController::FakeZWaveController(LineDevice& device, std::uint8_t ownNode)
    : device_(device), ownNode_(ownNode) {
  Node controller;
  controller.id = ownNode;
  controller.basic = 2;  // static controller
  controller.generic = 2;
  controller.listening = true;
  nodes_[ownNode] = controller;
}

// Destroying a std::thread that is still joinable ends the process, so the threads are joined
// first.
FakeZWaveController::~FakeZWaveController() { Stop(); }

void FakeZWaveController::AddNode(const Node& node) {
  std::lock_guard<std::mutex> lock(mutex_);
  nodes_[node.id] = node;
}

std::size_t FakeZWaveController::NodeCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nodes_.size();
}

// Bytes received before this call are skipped. The threads must not be running: assigning to a
// joinable std::thread ends the process.
void FakeZWaveController::Start() {
  consumed_ = device_.Received().size();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  transmitter_ = std::thread([this] { Transmit(); });
}

void FakeZWaveController::Stop() {
  {
    // Set under the mutex so that a thread between testing its condition and going to sleep cannot
    // miss the notification. A second Stop finds nothing to join.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (transmitter_.joinable()) transmitter_.join();
}

// Retry n waits pauseBase + n * pauseStep: with 100 ms and 1000 ms the pauses are 1100, 2100 and
// 3100 ms. The pauses are read once for each queued frame, ackWait before each try.
void FakeZWaveController::SetRetransmission(std::chrono::milliseconds ackWait, std::chrono::milliseconds pauseBase,
                                            std::chrono::milliseconds pauseStep) {
  std::lock_guard<std::mutex> lock(mutex_);
  ackWait_ = ackWait;
  pauseBase_ = pauseBase;
  pauseStep_ = pauseStep;
}

// Scripts the same reaction for the next `times` SendData requests, one step used up by each. The
// extra frame goes with the first step only.
void FakeZWaveController::SetNextSendData(NextSendData next, Bytes frame, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < times; ++i) {
    SendDataStep step;
    step.kind = next;
    if (i == 0) step.bytes.push_back(frame);
    next_.push_back(std::move(step));
  }
}

void FakeZWaveController::SetNextSendData(NextSendData next, std::vector<Bytes> bytes,
                                          std::chrono::microseconds gap) {
  std::lock_guard<std::mutex> lock(mutex_);
  next_.push_back(SendDataStep{next, std::move(bytes), gap});
}

void FakeZWaveController::SetResponseDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  responseDelay_ = delay;
}

// Wraps a body in SOF, length and checksum. The length is the body size plus one, and the checksum
// is 0xFF XORed with every byte after SOF: body 01 13 01 becomes 01 04 01 13 01 E8. The length is
// a single byte, so a body can have at most 254 bytes.
FakeZWaveController::Bytes FakeZWaveController::MakeFrame(const Bytes& body) {
  Bytes frame;
  frame.reserve(body.size() + 3);
  frame.push_back(kSOF);
  frame.push_back(static_cast<std::uint8_t>(body.size() + 1));
  for (const std::uint8_t byte : body) frame.push_back(byte);
  std::uint8_t sum = 0xFF;
  for (std::size_t i = 1; i < frame.size(); ++i) sum ^= frame[i];
  frame.push_back(sum);
  return frame;
}

// Both threads and callers of SendRaw write here; the mutex keeps their bytes from mixing within a
// frame.
bool FakeZWaveController::Write(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(writeMutex_);
  return device_.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Goes straight to the line: no framing, no place in the queue and no wait for an answer.
bool FakeZWaveController::SendRaw(const Bytes& bytes) { return Write(bytes); }

void FakeZWaveController::Enqueue(Outgoing outgoing) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_.push_back(std::move(outgoing));
  }
  changed_.notify_all();
}

// True means queued, not delivered. WaitUntilAllSent and FramesDelivered tell how it went.
bool FakeZWaveController::SendFrame(const Bytes& body) {
  if (stop_) return false;
  Enqueue(Outgoing{MakeFrame(body)});
  return true;
}

bool FakeZWaveController::SendFrameCorruptedOnce(const Bytes& body) {
  if (stop_) return false;
  Outgoing outgoing{MakeFrame(body)};
  outgoing.corruptFirstTry = true;
  Enqueue(std::move(outgoing));
  return true;
}

// The delay counts from now, not from the frame's turn in the queue, so time spent waiting behind
// other frames is part of it.
void FakeZWaveController::SendResponse(const Bytes& body) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delay = responseDelay_;
  }
  Outgoing outgoing{MakeFrame(body)};
  outgoing.notBefore = std::chrono::steady_clock::now() + delay;
  Enqueue(std::move(outgoing));
}

// Sends the queue one frame at a time. An entry is copied and stays at the front until it is
// settled, so an empty queue means that nothing is still being sent or retried.
void FakeZWaveController::Transmit() {
  constexpr int kMaxRetransmissions = 3;
  for (;;) {
    Outgoing outgoing;
    std::chrono::milliseconds base;
    std::chrono::milliseconds step;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !outgoing_.empty(); });
      if (stop_) return;
      outgoing = outgoing_.front();
      base = pauseBase_;
      step = pauseStep_;
      // First in, first out: what comes later waits behind this one.
      if (changed_.wait_until(lock, outgoing.notBefore, [this] { return stop_.load(); })) return;
    }
    // Raw entries are written without waiting for an answer. One with no bytes only holds up the
    // queue until its notBefore time.
    if (outgoing.raw) {
      if (!outgoing.bytes.empty()) Write(outgoing.bytes);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        outgoing_.pop_front();
      }
      changed_.notify_all();
      continue;
    }
    const Bytes& frame = outgoing.bytes;
    bool taken = false;
    // One first try and up to three repeats. A stop during a pause leaves at once.
    for (int n = 0; n <= kMaxRetransmissions && !taken; ++n) {
      if (n > 0 && !Pause(base + n * step)) return;
      if (n == 0 && outgoing.corruptFirstTry) {
        Bytes corrupted = frame;
        // Flipping one bit of the checksum makes the frame fail the driver's check, while its
        // length stays right. Later tries send the intact frame.
        corrupted.back() ^= 0x01;
        taken = TryFrame(corrupted);
      } else {
        taken = TryFrame(frame);
      }
    }
    {
      // The result is recorded and the entry removed under one lock, so whoever sees the queue
      // empty also sees the final counts.
      std::lock_guard<std::mutex> lock(mutex_);
      if (taken) {
        delivered_.push_back(frame);
      } else {
        ++givenUp_;
      }
      outgoing_.pop_front();
    }
    changed_.notify_all();
  }
}

// Writes the frame once and reports whether the first answer byte after it is an ACK. NAK, CAN,
// silence, a failed write and a stop all count as not acknowledged.
bool FakeZWaveController::TryFrame(const Bytes& frame) {
  std::size_t before;
  std::chrono::milliseconds ackWait;
  bool written;
  {
    // The driver's frames are answered in the same order as this write
    // (see OnFrame).
    std::lock_guard<std::mutex> line(lineMutex_);
    {
      // The number of answers is noted before writing, so an answer that arrives at once is not
      // missed and an older one is not taken for this frame's.
      std::lock_guard<std::mutex> lock(mutex_);
      before = answerBytes_.size();
      ackWait = ackWait_;
    }
    written = Write(frame);
    ownFrameOnItsWay_ = written;
  }
  bool taken = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool answered =
        written && changed_.wait_for(lock, ackWait, [&] { return stop_ || answerBytes_.size() > before; });
    taken = answered && !stop_ && answerBytes_[before] == kACK;
    if (!taken) ++notAcknowledged_;
  }
  std::lock_guard<std::mutex> line(lineMutex_);
  // Consume clears the flag when an answer arrives; after a time-out it is cleared here, or the
  // driver's next frame would be treated as a collision.
  ownFrameOnItsWay_ = false;
  return taken;
}

// True when the pause ran its full length, false when Stop cut it short.
bool FakeZWaveController::Pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, pause, [this] { return stop_.load(); });
}

bool FakeZWaveController::SendLevelReport(std::uint8_t node, std::uint8_t level) {
  return SendFrame({0x00, 0x04, 0x00, node, 0x03, 0x20, 0x03, level});
}

bool FakeZWaveController::SendWakeUpNotification(std::uint8_t node) {
  return SendFrame({0x00, 0x04, 0x00, node, 0x02, 0x84, 0x07});
}

// The node joins the table before the frames are queued, so a driver that asks about it on seeing
// them finds it. The frames go out in the order written, and the first one refused after a stop
// ends the chain.
bool FakeZWaveController::PushButtonToAdd(const Node& node) {
  AddNode(node);
  const std::uint8_t id = addRemoveCallbackId_;
  return SendFrame({0x00, 0x4A, id, 0x02, 0x00, 0x00}) &&
         SendFrame({0x00, 0x4A, id, 0x03, node.id, 0x03, node.basic, node.generic, node.specific}) &&
         SendFrame({0x00, 0x4A, id, 0x05, node.id, 0x00}) && SendFrame({0x00, 0x4A, id, 0x06, node.id, 0x00});
}

bool FakeZWaveController::PushButtonToRemove(std::uint8_t node) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removed first, so a node list asked for after these frames no longer has it.
    nodes_.erase(node);
  }
  const std::uint8_t id = addRemoveCallbackId_;
  return SendFrame({0x00, 0x4B, id, 0x02, 0x00, 0x00}) && SendFrame({0x00, 0x4B, id, 0x03, node, 0x00}) &&
         SendFrame({0x00, 0x4B, id, 0x06, node, 0x00});
}

// A copy of the driver's frames that passed the checksum, including those dropped in a collision
// and malformed SendData requests.
std::vector<FakeZWaveController::Bytes> FakeZWaveController::Frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

// Looks through all frames from the first one on, so a frame that came before the call also
// matches. `match` runs with mutex_ held and must not call methods of this class that lock it.
bool FakeZWaveController::WaitForFrame(const std::function<bool(const Bytes&)>& match,
                                       std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    for (const Bytes& frame : frames_) {
      if (match(frame)) return true;
    }
    return false;
  });
}

int FakeZWaveController::BadFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return badFrames_;
}

int FakeZWaveController::AcksReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  return acks_;
}

// Counts CAN answers along with NAKs.
int FakeZWaveController::NaksReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  return naks_;
}

int FakeZWaveController::MalformedSendData() {
  std::lock_guard<std::mutex> lock(mutex_);
  return malformedSendData_;
}

std::vector<FakeZWaveController::Bytes> FakeZWaveController::FramesDelivered() {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

int FakeZWaveController::Collisions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return collisions_;
}

int FakeZWaveController::FramesGivenUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return givenUp_;
}

// Counts tries, where FramesGivenUp counts frames: one frame that fails all four tries adds 4 here
// and 1 there.
int FakeZWaveController::FramesNotAcknowledged() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notAcknowledged_;
}

// Frames that were given up also leave the queue, so true does not mean that all were delivered.
bool FakeZWaveController::WaitUntilAllSent(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return outgoing_.empty(); });
}

// The short wait lets the thread notice a stop on a quiet line. consumed_ is the position in
// everything the device has received, so each byte is handled once.
void FakeZWaveController::Run() {
  while (!stop_) {
    const std::size_t seen = consumed_;
    device_.WaitForReceived([seen](const std::string& got) { return got.size() > seen; },
                            std::chrono::milliseconds(20));
    const std::string got = device_.Received();
    while (consumed_ < got.size()) Consume(static_cast<std::uint8_t>(got[consumed_++]));
  }
}

void FakeZWaveController::Consume(std::uint8_t byte) {
  // Between frames a byte is either SOF or an answer; inside a frame the same values are plain
  // data, which is why this is decided by partial_ and not by the byte alone.
  if (partial_.empty()) {
    if (byte == kSOF) {
      partial_.push_back(byte);
      return;
    }
    const bool answer = byte == kACK || byte == kNAK || byte == kCAN;
    if (answer) {
      // The frame on its way is settled, before the driver's next bytes
      // are looked at.
      std::lock_guard<std::mutex> line(lineMutex_);
      ownFrameOnItsWay_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (byte == kACK) ++acks_;
    if (byte == kNAK || byte == kCAN) ++naks_;
    if (answer) answerBytes_.push_back(static_cast<char>(byte));
    changed_.notify_all();
    return;
  }
  partial_.push_back(byte);
  // A frame has its length byte plus two bytes in all: 01 03 00 20 DC has length 3 and 5 bytes.
  // The first test keeps partial_[1] from being read before it has arrived.
  if (partial_.size() < 2 || partial_.size() < static_cast<std::size_t>(partial_[1]) + 2) return;
  const Bytes frame = std::move(partial_);
  // A moved-from vector has no guaranteed content; clearing it makes the next byte start afresh.
  partial_.clear();
  // With the checksum included, the XOR of an intact frame comes out as 0.
  std::uint8_t check = 0xFF;
  for (std::size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
  if (check != 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++badFrames_;
    }
    // As a real controller: a frame it cannot read is refused.
    Write({kNAK});
    return;
  }
  OnFrame(frame);
}

FakeZWaveController::Bytes FakeZWaveController::InitData() {
  Bytes body = {0x01, 0x02, 0x05, 0x00, 29};
  Bytes map(29, 0);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, node] : nodes_) {
    // One bit for each node, lowest bit first: node 1 is bit 0 of byte 0, node 9 bit 0 of byte 1,
    // and node 232 bit 7 of byte 28, the last of the 29.
    if (id >= 1 && id <= 232) map[(id - 1) / 8] |= static_cast<std::uint8_t>(1 << ((id - 1) % 8));
  }
  for (const std::uint8_t byte : map) body.push_back(byte);
  body.push_back(0x03);
  body.push_back(0x01);
  return body;
}

void FakeZWaveController::OnFrame(const Bytes& frame) {
  // Held until the frame is answered: a frame of the controller's own goes
  // out either before the driver's frame came (which then collides with
  // it) or after the answer.
  std::lock_guard<std::mutex> line(lineMutex_);
  if (ownFrameOnItsWay_) {
    // Both sent at once: the driver's frame is dropped with a CAN, and the
    // driver sends it again once it has taken the controller's.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(frame);
      ++collisions_;
      changed_.notify_all();
    }
    Write({kCAN});
    return;
  }
  const std::uint8_t function = frame.size() > 3 ? frame[3] : 0;
  // SendData picks its own answer from the scripted steps, so it must branch off before the ACK
  // below.
  if (function == 0x13) {
    OnSendData(frame);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(frame);
    changed_.notify_all();
  }
  // The ACK is written directly while responses are only queued; the sender needs lineMutex_, held
  // here, so the ACK goes first.
  Write({kACK});
  switch (function) {
    case 0x02:
      SendResponse(InitData());
      break;
    case 0x05:
      SendResponse({0x01, 0x05});
      break;
    case 0x20:
      SendResponse({0x01, 0x20, 0xC0, 0xFF, 0xEE, 0x01, ownNode_});
      break;
    case 0x41: {
      const std::uint8_t id = frame.size() > 4 ? frame[4] : 0;
      Node node;
      bool known = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = nodes_.find(id);
        if (found != nodes_.end()) {
          node = found->second;
          known = true;
        }
      }
      if (!known) {
        // An unknown node is answered with zeros rather than with silence.
        SendResponse({0x01, 0x41, 0, 0, 0, 0, 0, 0});
      } else {
        SendResponse({0x01, 0x41, static_cast<std::uint8_t>(node.listening ? 0xD3 : 0x53), 0x1C, 0x00, node.basic,
                      node.generic, node.specific});
      }
      break;
    }
    case 0x4A:
    case 0x4B:
      // The top bit is masked off, so 0x01 and 0x81 both count as starting the operation.
      if (frame.size() > 4 && (frame[4] & 0x7F) == 0x01) {
        SendFrame({0x00, function, addRemoveCallbackId_, 0x01, 0x00, 0x00});
      }
      break;
    default:
      break;
  }
}

// Answers a SendData request by the next scripted step, then plays the node's part. Called with
// lineMutex_ held, so everything except the one-byte answers is queued.
void FakeZWaveController::OnSendData(const Bytes& frame) {
  // SOF LEN 00 13 node length command... options callback checksum
  const bool wellFormed = frame.size() >= 9 && 6 + static_cast<std::size_t>(frame[5]) + 3 == frame.size();
  SendDataStep step;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(frame);
    if (!wellFormed) ++malformedSendData_;
    changed_.notify_all();
    // A malformed request does not use up a scripted step.
    if (wellFormed && !next_.empty()) {
      step = std::move(next_.front());
      next_.pop_front();
    }
  }
  const NextSendData next = step.kind;
  const Bytes extra = step.bytes.empty() ? Bytes{} : step.bytes.front();
  if (!wellFormed) {
    // The frame itself came through, but the request goes no further.
    Write({kACK});
    return;
  }
  switch (next) {
    // The cases that return here end the exchange: no callback follows and the node's level stays
    // as it was.
    case NextSendData::kNak: Write({kNAK}); return;
    case NextSendData::kCan: Write({kCAN}); return;
    case NextSendData::kSilent: return;
    case NextSendData::kAckOnly: Write({kACK}); return;
    case NextSendData::kCollision: SendFrame(extra); return;
    case NextSendData::kRefuse:
      Write({kACK});
      SendResponse({0x01, 0x13, 0x00});
      return;
    // The extra frame is queued ahead of the response, which is added after the switch.
    case NextSendData::kFrameBeforeResponse:
      Write({kACK});
      SendFrame(extra);
      break;
    // Sends the response itself so that the extra frame lands between it and the callback; the
    // line after the switch leaves it out for this case.
    case NextSendData::kFrameAfterResponse:
      Write({kACK});
      SendResponse({0x01, 0x13, 0x01});
      SendFrame(extra);
      break;
    case NextSendData::kFramesBeforeResponse: {
      Write({kACK});
      // Spaces the frames by their earliest send times: three bodies with a 20 ms gap are due at
      // 0, 20 and 40 ms. The response queues behind the last one.
      auto at = std::chrono::steady_clock::now();
      for (const Bytes& body : step.bytes) {
        Outgoing outgoing{MakeFrame(body)};
        outgoing.notBefore = at;
        Enqueue(std::move(outgoing));
        at += step.gap;
      }
      break;
    }
    case NextSendData::kNoiseBeforeResponse: {
      Write({kACK});
      Outgoing noise{extra};
      noise.raw = true;
      Enqueue(std::move(noise));
      // The response and the callback follow the noise by the gap.
      Outgoing pause{{}, true};
      pause.notBefore = std::chrono::steady_clock::now() + step.gap;
      Enqueue(std::move(pause));
      break;
    }
    case NextSendData::kNormal:
      Write({kACK});
      break;
  }
  if (next != NextSendData::kFrameAfterResponse) SendResponse({0x01, 0x13, 0x01});

  const std::uint8_t nodeId = frame[4];
  // Index of the options byte; the callback id and the checksum follow it. For a 3-byte command
  // these are 9, 10 and 11.
  const std::size_t optionsAt = 6 + frame[5];
  const std::uint8_t callbackId = frame[optionsAt + 1];
  const Bytes command(frame.begin() + 6, frame.begin() + static_cast<long>(optionsAt));

  Node node;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = nodes_.find(nodeId);
    if (found != nodes_.end()) {
      known = true;
      if (command.size() >= 3 && command[0] == 0x20 && command[1] == 0x01) {
        const std::uint8_t value = command[2];
        // 0xFF is turned into a level: 99 for a node of generic type 0x11, 255 for others. Other
        // values are stored as sent.
        found->second.level = value == 0xFF ? (found->second.generic == 0x11 ? 99 : 255) : value;
      }
      node = found->second;
    }
  }
  // A node that is not in the table gets the same callback as one that does not acknowledge.
  const Callback outcome = known ? node.callback : Callback::kNoAck;
  // Callback id 0 asks for no callback.
  if (callbackId != 0 && outcome != Callback::kNone) {
    Bytes callback = {0x00, 0x13, callbackId, static_cast<std::uint8_t>(outcome)};
    // The transmit report: time taken (two bytes) after the status.
    if (outcome != Callback::kSuccess && outcome != Callback::kNoAck) callback.insert(callback.end(), {0x00, 0x2A});
    SendFrame(callback);
  }
  // A level query is answered only after a successful callback, and the report queues behind it.
  if (known && outcome == Callback::kSuccess && command.size() >= 2 && command[0] == 0x20 && command[1] == 0x02) {
    SendLevelReport(nodeId, node.level);
  }
}

}  // namespace testsupport
