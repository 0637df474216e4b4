// The long poll of the controller: one request out at a time, each carrying
// the load time and data version of the last good reply, so the controller
// answers as soon as something changed or after its own 60 seconds. A
// watchdog restarts a request that hangs; errors back off and start over
// with a full request.
//
// The pause after a reply, the back-off and the restart pause are a timer,
// not a pause that runs the event loop in place: a reply is often handled
// inside a host command's wait for its own request (several of them deep
// when the host sends faster than the controller answers), and such a
// pause held every command beneath it for its whole length. Under a stream
// of commands each one then waited for the next poll's pause, the driver
// took about one command a second, and commands waiting in line reached
// the controller many seconds late.
#pragma once

#include <memory>
#include <string>

#include "drivers/gatewaylink/polling_timer.h"
#include "runtime/http_client.h"
#include "runtime/timer.h"

class cDevicePoller : public rt::HttpClient {
 public:
  static constexpr int kWatchdogMs = 90000;
  static constexpr int kPauseAfterReplyMs = 250;
  static constexpr int kBackOffMs = 1000;
  static constexpr int kRestartPauseMs = 2000;

  // What follows a complete reply.
  enum class NextStep {
    PauseThenPoll,    // a good reply: pause briefly, then the next request
    BackOffThenPoll,  // an error status: back off, then a full request
    WaitForWatchdog,  // a body that is not JSON: nothing until the watchdog
  };

  // "loadtime" and "dataversion" of the last good reply, sent back with the
  // next request; "0" asks for everything.
  std::string LastLoadTime = "0";
  std::string LastDataVersion = "0";
  // The watchdog, made by the first Begin.
  std::unique_ptr<cPollingTimer> MyTimeoutTimer;
  // Microsecond counter at the last Begin.
  double LastPollTime = 0;

  cDevicePoller();

  // Arms the watchdog and sends the next request; the reply comes as an event.
  void Begin();
  // Restarts the loop after a hung request; called by the watchdog.
  void DoTimeout();

  // Handles one complete reply without pausing or sending: logs what is
  // wrong with it, takes the values for the next request and hands a JSON
  // object to the controller object.
  NextStep ProcessReply(int httpStatus, const std::string& content);

 protected:
  void Event_PageReceived(const std::string& url, int httpStatus, const rt::HttpHeaders& headers,
                          const std::string& content) override;
  void Event_Error(int code) override;
  bool Event_AuthenticationRequired(const std::string& realm, const rt::HttpHeaders& headers, std::string& name,
                                    std::string& password) override;
  // Nothing more once the driver is ending.
  bool GiveUp() const override;

 private:
  // The next request asks for the controller's whole state.
  void ForgetCursors();
  // Calls Begin `ms` from now (a restart also forgets the cursors then),
  // replacing a next request already planned.
  void BeginAfter(int ms, bool restart = false);

  rt::Timer nextRequest_;
};
