#include "runtime/curl_handles.h"

namespace rt {

void EnsureCurlInitialized() {
  // A function-local static runs its initialiser exactly once, even when
  // threads race here. The library stays set up until the process ends.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  static_cast<void>(result);
}

}  // namespace rt
