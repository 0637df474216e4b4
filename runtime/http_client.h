// An HTTP client socket on libcurl's multi interface, driven by the event
// loop: an asynchronous GET whose outcome arrives as an event, and a
// synchronous GET during which the event loop stands still.
//
// libcurl is only ever asked to move bytes: no driver code runs inside a
// libcurl callback. A finished transfer is copied out and its event is
// delivered after the multi call has returned, so an event handler may run
// the event loop, start another request on this socket, or destroy it.
//
// Only http:// URLs are fetched; redirects are not followed; no signals.
// A reply (headers or body) longer than kLargestHttpReply is not kept: the
// request ends as failed with code kHttpReplyTooLarge (http_reply_body.h).
//
// A client can be told to give up (GiveUp): then nothing of it runs any
// more, so that a program that is ending is not kept waiting on a server.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/blocking_transfer.h"

namespace rt {

class Timer;

class HttpTransfer;

// Reply header names compared ignoring case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HttpHeaders = std::map<std::string, std::string, HeaderNameLess>;

class HttpClient {
 public:
  // Codes handed to Event_Error and kept in ErrorCode(): libcurl's CURLcode
  // of the failed transfer (for example 7 for a refused connection, 28 for
  // a time-out).
  HttpClient();
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts an asynchronous GET; a request still open on this socket is
  // dropped first. The outcome arrives as Event_PageReceived or Event_Error.
  void Get(const std::string& url);
  // The same, given up once nothing more has arrived for
  // `idleTimeoutSeconds`: then Event_Stalled gets what arrived.
  void Get(const std::string& url, int idleTimeoutSeconds);

  // A synchronous GET: returns the body received so far when the reply is
  // complete, or once `timeoutSeconds` have passed in all (however the
  // server trickles its reply); empty when nothing arrived or the
  // connection failed. No event loop runs meanwhile: the program stands
  // still until it returns.
  std::string SendSync(const std::string& url, int timeoutSeconds);
  // What a synchronous request that stands still keeps an eye on (the
  // host's link, say), so that the program can still be told to end: its
  // giveUp ends the wait at once with an empty reply.
  BlockingWatch StandStillWatch;

  // Sends the next requests each on a connection of its own, closed once
  // its reply is in, instead of one kept from an earlier request. A server
  // may close a kept connection just after it has read a request, without
  // a byte of answer; libcurl then sends the request again on a new
  // connection, so the server gets it twice. For a request the device must
  // not carry out twice.
  bool FreshConnection = false;

  // For a client that already knows its login: the next requests answer a
  // demand for a password inside the request itself. libcurl asks without
  // the password first and, on the server's 401, asks again with it (Basic
  // or Digest, as the server offers), so a request is not done until its
  // real reply has come. Event_AuthenticationRequired is not asked then.
  // Once the server has named its scheme, the login goes with the request
  // from its start.
  void AnswerLoginWith(const std::string& name, const std::string& password);

  // Status of the last completed reply (0 when none), and the last error.
  int HttpStatusCode() const { return status_; }
  int ErrorCode() const { return error_code_; }

  // Drops the request in progress, if any; no event follows.
  void Disconnect();
  bool IsBusy() const;
  // A request has been started and its reply has not all come yet.
  bool AwaitingReply() const;

  // Error code of a request given up (GiveUp): libcurl's
  // CURLE_ABORTED_BY_CALLBACK.
  static const int kGivenUp;

 protected:
  // Asked before a request starts or is repeated with a login, and before
  // an event is delivered. True gives everything up: a request in progress
  // is dropped without an event and a new one starts nothing (Get gives no
  // event, SendSync returns empty), with ErrorCode() kGivenUp. While a
  // SendSync waits, StandStillWatch's giveUp is what is asked.
  virtual bool GiveUp() const { return false; }

  // A complete reply, any status.
  virtual void Event_PageReceived(const std::string& url, int httpStatus, const HttpHeaders& headers,
                                  const std::string& content) {}
  // The request failed at the connection level.
  virtual void Event_Error(int code) {}
  // An asynchronous GET with an idle limit heard nothing for that long and
  // was dropped; `receivedSoFar` is the body as far as it came. By default
  // a connection error with libcurl's time-out code.
  virtual void Event_Stalled(const std::string& receivedSoFar);
  // The server answered 401 with a demand for authentication. Fill in name
  // and password and return true to repeat the request with them (Basic or
  // Digest, as the server asked); false lets the 401 through as a reply.
  virtual bool Event_AuthenticationRequired(const std::string& realm, const HttpHeaders& headers, std::string& name,
                                            std::string& password) {
    return false;
  }

 private:
  enum class Answer { kRepeat, kDeliver, kDropped };
  struct Login {
    std::string name;
    std::string password;
  };

  void Finished();
  void StartGet(const std::string& url);
  // Starts (again) the watch for a server that goes quiet, when the
  // asynchronous request has an idle limit.
  void ArmStallWatch();
  // Drops the asynchronous request when its server has gone quiet.
  void CheckStalled();
  Answer AnswerAuthentication(const std::shared_ptr<HttpTransfer>& transfer);
  // A new transfer for `url`, set up as the client's settings say.
  std::shared_ptr<HttpTransfer> NewTransfer(const std::string& url) const;
  // Whether `self` still exists and still runs `transfer`: event handlers
  // may drop, replace or destroy the socket while it waits.
  static bool StillCurrent(const HttpClient* self, const std::shared_ptr<HttpTransfer>& transfer,
                           const std::shared_ptr<bool>& alive);

  std::shared_ptr<HttpTransfer> transfer_;
  int status_ = 0;
  int error_code_ = 0;
  std::shared_ptr<bool> alive_;
  std::optional<Login> login_;
  std::chrono::seconds idle_limit_{0};
  std::unique_ptr<Timer> stall_watch_;
};

}  // namespace rt
