// Owning handles for libcurl objects, and the one-time library set-up.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace rt {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMultiHandle = std::unique_ptr<CURLM, CurlMultiCleanup>;

// Initialises libcurl for the process the first time it is called (safe from
// any thread); later calls do nothing.
void EnsureCurlInitialized();

}  // namespace rt
