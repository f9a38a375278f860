#pragma once
#include <chrono>
#include <cstddef>
#include <thread>

namespace bramble {

// Hands freed heap back to the system now and then. The server keeps freed memory instead of
// returning it at once (see Startup.cpp), so that one large answer after another reuses the
// same pages; left alone, what a long run of requests freed in the middle of the heap would
// stay resident until the process ends. A thread of its own, every `period`, hands back the
// column arrays that freed tables left for reuse and trims the heap when more than
// `freeBytes` lie free in it, so kept pages are given back once per period at most.
class FreedMemoryTrim {
 public:
  FreedMemoryTrim(std::chrono::milliseconds period, std::size_t freeBytes);
  FreedMemoryTrim(const FreedMemoryTrim&) = delete;
  FreedMemoryTrim& operator=(const FreedMemoryTrim&) = delete;
  ~FreedMemoryTrim() = default;  // the thread is asked to stop and joined

 private:
  std::jthread thread_;
};

}  // namespace bramble
