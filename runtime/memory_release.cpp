/*
 * Trims glibc's heap, either at once or only after a large reply.
 */
#include "runtime/memory_release.h"

#include <malloc.h>

namespace rt {

void ReleaseFreeMemory() { malloc_trim(0); }

void ReleaseFreeMemoryAfter(size_t replyBytes) {
  if (replyBytes >= kLargeReplyBytes) ReleaseFreeMemory();
}

}  // namespace rt
