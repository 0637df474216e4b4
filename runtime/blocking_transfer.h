// A blocking libcurl transfer that keeps its connection for the next one.
//
// curl_easy_perform makes a multi handle of its own for every easy handle,
// so a program that makes a new easy handle per request (one object per
// request) opens and closes a TCP connection, and a wake-up socket pair, for
// each of them. PerformBlocking runs the transfer on one multi handle kept
// for the process instead: the connection a finished request leaves open is
// taken up by the next request to the same server, as a browser would.
//
// Nothing else changes: the transfer's own options (time-outs among them)
// apply as they would to curl_easy_perform, and the call returns when the
// transfer has ended, with its result. A transfer on a reused connection
// that the server had closed meanwhile is repeated by libcurl on a new
// connection; an upload through a read callback then needs a seek callback
// (CURLOPT_SEEKFUNCTION) to be sent again.
#pragma once

#include <curl/curl.h>

#include <functional>

namespace rt {

// What a blocking transfer keeps an eye on while no event loop runs: one
// descriptor whose readiness is handed to `onReady` (to take in what came,
// without acting on it), and `giveUp`, asked before the transfer starts and
// after every wake-up. True ends the transfer at once, its connection
// closed, with CURLE_ABORTED_BY_CALLBACK: so that a program told to end is
// not held until the server answers or the time-out passes.
struct BlockingWatch {
  int fd = -1;
  std::function<void()> onReady;
  std::function<bool()> giveUp;
};

// Runs `easy` to its end, blocking the thread. No event loop runs meanwhile.
CURLcode PerformBlocking(CURL* easy, const BlockingWatch& watch = {});

}  // namespace rt
