// A Z-Wave controller that speaks the serial API, for end-to-end tests of
// the Z-Wave driver. It sits on a fake line device of either transport
// (line_device.h) and runs on a thread of its own:
// it acknowledges the driver's frames, answers the start-up and discovery
// requests with its small network, accepts SEND_DATA requests and sends the
// node's transmission callback (none for callback id 0; and, for BASIC GET,
// the node's report), and follows add and remove modes. A SEND_DATA
// without its transmit options and callback id is malformed to it: it is
// counted, acknowledged and goes no further. Tests make it misbehave for
// one request, or send frames and raw bytes of their own.
//
// As a real controller, it has one frame of its own on the way at a time:
// each waits for the driver's ACK, and a frame that gets a NAK, a CAN or no
// answer within the ACK wait is sent again, at most three times, after a
// pause of base + n x step before the nth (the serial API's 1,600 ms, 100
// ms and 1,000 ms, unless a test shortens them); after that it is given
// up. Its own frames go out first in, first out. Its single-byte answers to
// the driver's frames go out at once. A frame of the driver's that comes
// while one of its own waits for the ACK has crossed it: it is dropped
// with a CAN. It serves one request at a time: a request's response goes
// out behind everything already on its way (after the response delay, when
// a test sets one), so a second request is answered after the first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class LineDevice;

class FakeZWaveController {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // The node's transmission callback: its status byte is 0 (the node
  // acknowledged), 1 (it did not), 2 (the transmission failed), 3 (the
  // radio was not idle) or 4 (no route); the failures carry a transmit
  // report after the status, as newer controllers send it. kNone sends no
  // callback (tests send it themselves, when they like).
  enum class Callback { kSuccess = 0, kNoAck = 1, kFailed = 2, kNotIdle = 3, kNoRoute = 4, kNone };

  struct Node {
    std::uint8_t id = 0;
    std::uint8_t basic = 4;     // routing slave
    std::uint8_t generic = 0x10;  // binary switch
    std::uint8_t specific = 1;
    bool listening = true;
    std::uint8_t level = 0;
    Callback callback = Callback::kSuccess;
  };

  // What the controller does with the driver's next SEND_DATA request.
  enum class NextSendData {
    kNormal,
    kNak,                 // NAK instead of ACK
    kCan,                 // CAN instead of ACK
    kSilent,              // no answer at all
    kCollision,           // a frame of its own instead of the ACK; the request is dropped
    kFrameBeforeResponse, // ACK, a frame of its own, then the response
    kFrameAfterResponse,  // ACK, the response, then a frame of its own
    kRefuse,              // ACK, then a response that refuses the request
    kAckOnly,             // ACK, then nothing: no response, no callback
    kFramesBeforeResponse,  // ACK, frames of its own one `gap` apart, then the response
    kNoiseBeforeResponse,   // ACK, raw bytes at once, then the response `gap` later
  };

  // `device` must outlive the controller (or its Stop()).
  explicit FakeZWaveController(LineDevice& device, std::uint8_t ownNode = 1);
  ~FakeZWaveController();
  FakeZWaveController(const FakeZWaveController&) = delete;
  FakeZWaveController& operator=(const FakeZWaveController&) = delete;

  void AddNode(const Node& node);
  // Nodes in the network, the controller itself included.
  std::size_t NodeCount();
  // Starts answering. Bytes the driver sent before are ignored.
  void Start();
  void Stop();

  // The ACK wait and retransmission pauses of the controller's own frames.
  void SetRetransmission(std::chrono::milliseconds ackWait, std::chrono::milliseconds pauseBase,
                         std::chrono::milliseconds pauseStep);

  // The next `times` SEND_DATA requests after those already set are
  // treated so; `frame` is the controller's own frame of kCollision,
  // kFrameBeforeResponse and kFrameAfterResponse (sent with the first).
  void SetNextSendData(NextSendData next, Bytes frame = {}, int times = 1);
  // The next SEND_DATA request after those already set is treated with
  // kFramesBeforeResponse (`bytes` are frame bodies, type byte to last data
  // byte) or kNoiseBeforeResponse (`bytes` hold one entry, the raw bytes).
  void SetNextSendData(NextSendData next, std::vector<Bytes> bytes, std::chrono::microseconds gap);
  // Every request's response goes out this long after the request came,
  // behind what is already on its way.
  void SetResponseDelay(std::chrono::milliseconds delay);

  // Raw bytes to the driver, at once and once.
  bool SendRaw(const Bytes& bytes);
  // A frame from type byte to the last data byte; SOF, LEN and checksum
  // are added. It goes out behind the frames already on their way, and
  // again while the driver does not acknowledge it.
  bool SendFrame(const Bytes& body);
  // The same, but its first try is corrupted on the line (its checksum
  // byte is wrong); the tries after it are good.
  bool SendFrameCorruptedOnce(const Bytes& body);
  // A node's report of its level (BASIC REPORT).
  bool SendLevelReport(std::uint8_t node, std::uint8_t level);
  bool SendWakeUpNotification(std::uint8_t node);
  // A node's button was pressed while the controller is in add or remove
  // mode: the rest of the mode's callbacks follow.
  bool PushButtonToAdd(const Node& node);
  bool PushButtonToRemove(std::uint8_t node);

  // The good frames received from the driver (SOF to checksum), in order.
  std::vector<Bytes> Frames();
  // Waits until a received frame satisfies `match`.
  bool WaitForFrame(const std::function<bool(const Bytes&)>& match,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Frames received with a bad checksum (the ping's is bad on purpose).
  int BadFrames();
  int AcksReceived();
  int NaksReceived();
  // SEND_DATA requests without a callback id byte.
  int MalformedSendData();
  // The controller's own frames the driver acknowledged, in order (SOF to
  // checksum), and how many were given up unacknowledged after their
  // retransmissions.
  std::vector<Bytes> FramesDelivered();
  int FramesGivenUp();
  // Tries of the controller's own frames that the driver did not
  // acknowledge.
  int FramesNotAcknowledged();
  // The driver's frames dropped because they crossed one of the
  // controller's own.
  int Collisions();
  // Waits until none of the controller's own frames is left to send.
  bool WaitUntilAllSent(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  static Bytes MakeFrame(const Bytes& body);

 private:
  void Run();
  // Sends the controller's own frames one at a time (see above).
  void Transmit();
  // One of the controller's own transmissions: a frame (tried until the
  // driver takes it) or raw bytes (written once), not before `notBefore`.
  struct Outgoing {
    Bytes bytes;
    bool raw = false;
    bool corruptFirstTry = false;
    std::chrono::steady_clock::time_point notBefore{};
  };
  // What the controller does with one SEND_DATA request.
  struct SendDataStep {
    NextSendData kind = NextSendData::kNormal;
    std::vector<Bytes> bytes;
    std::chrono::microseconds gap{0};
  };
  void Enqueue(Outgoing outgoing);
  // The response frame of a request, after the response delay.
  void SendResponse(const Bytes& body);
  // Writes `frame` and waits for the driver's answer byte; true for an ACK.
  bool TryFrame(const Bytes& frame);
  // Sleeps `pause` unless the controller stops first; false when it did.
  bool Pause(std::chrono::milliseconds pause);
  void Consume(std::uint8_t byte);
  void OnFrame(const Bytes& frame);
  void OnSendData(const Bytes& frame);
  Bytes InitData();
  bool Write(const Bytes& bytes);

  LineDevice& device_;
  std::uint8_t ownNode_;
  std::thread thread_;
  std::thread transmitter_;
  std::atomic<bool> stop_{false};
  std::size_t consumed_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Taken (before mutex_) while a frame of the controller's own is written
  // and while a frame of the driver's is looked at and answered, so that
  // the two keep one order on the line.
  std::mutex lineMutex_;
  bool ownFrameOnItsWay_ = false;
  std::mutex writeMutex_;
  std::map<std::uint8_t, Node> nodes_;
  // How the coming SEND_DATA requests are treated, in order.
  std::deque<SendDataStep> next_;
  std::chrono::milliseconds responseDelay_{0};
  Bytes partial_;
  std::vector<Bytes> frames_;
  int badFrames_ = 0;
  int acks_ = 0;
  int naks_ = 0;
  int malformedSendData_ = 0;
  std::uint8_t addRemoveCallbackId_ = 1;

  // The controller's own frames waiting to go out, the one on its way
  // included (popped once it is settled).
  std::deque<Outgoing> outgoing_;
  // Every single-byte answer (ACK, NAK, CAN) the driver sent, in order.
  std::string answerBytes_;
  std::vector<Bytes> delivered_;
  int givenUp_ = 0;
  int notAcknowledged_ = 0;
  int collisions_ = 0;
  std::chrono::milliseconds ackWait_{1600};
  std::chrono::milliseconds pauseBase_{100};
  std::chrono::milliseconds pauseStep_{1000};
};

}  // namespace testsupport
