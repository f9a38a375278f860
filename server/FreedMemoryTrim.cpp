/*
 * Runs the trimming loop on the member jthread, whose destructor asks it to stop and joins it.
 */
#include "server/FreedMemoryTrim.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "platform/data/DataSet.h"

namespace bramble {

FreedMemoryTrim::FreedMemoryTrim(std::chrono::milliseconds period, std::size_t freeBytes)
    : thread_([period, freeBytes](const std::stop_token& stop) {
        std::mutex mutex;
        std::condition_variable_any wake;  // only the stop request wakes it early
        std::unique_lock lock(mutex);
        for (;;) {
          // The predicate never holds, so each wait lasts the whole period unless a stop is asked,
          // which ends the loop at once.
          wake.wait_for(lock, stop, period, [] { return false; });
          if (stop.stop_requested()) return;
          ReleaseKeptTableMemory();
          if (mallinfo2().fordblks > freeBytes) malloc_trim(0);
        }
      }) {}

}  // namespace bramble
