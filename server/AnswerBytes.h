#pragma once
// The bytes of one "/select" answer while it is written: in memory while it is small, then in
// an unlinked temporary file, so that an answer of any size takes a bounded amount of memory.
//
//   TAnswerBytes answer(options);
//   answer.Tail() += "...";   // writers append to the tail...
//   answer.Commit();          // ...and hand it over after each batch (limits checked here)
//   answer.Overwrite(at, bytes);
//   response.SendStream(answer.TakeStream());
//
// The answers held in memory by the whole process count against one budget: an answer that
// would take it beyond it goes to a file even while it is small. The file has no name from
// the start (or loses it at once), so it is gone when the answer's stream is, whatever
// happens; a failed answer keeps nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace bramble {

struct TAnswerOptions {
  // An answer larger than this continues in a temporary file.
  std::size_t MemoryBytes = std::size_t{4} << 20;
  // Folder of the temporary files; empty: the system's temporary folder.
  std::string Folder;
  // Largest answer allowed; 0: no limit.
  std::uint64_t MaxBytes = 0;
  // Never a file, and not counted in the budget: for a caller that wants the bytes in a string.
  bool InMemoryOnly = false;
};

// The bytes of every answer held in memory at once may not exceed this.
inline constexpr std::size_t kAnswerMemoryBudget = std::size_t{64} << 20;

class TAnswerBytes {
 public:
  explicit TAnswerBytes(TAnswerOptions aOptions = {});
  ~TAnswerBytes();
  TAnswerBytes(const TAnswerBytes&) = delete;
  TAnswerBytes& operator=(const TAnswerBytes&) = delete;

  // Bytes not yet committed are appended here.
  std::string& Tail() { return tail_; }
  // Takes in what was appended to the tail: raises bramble::Exception when the answer exceeds
  // MaxBytes, moves it to the file when it outgrows memory or the budget, and raises
  // bramble::Exception with a clear message when the file cannot be made or written (a full
  // disk).
  void Commit();
  std::uint64_t Size() const { return fileBytes_ + tail_.size(); }
  bool InFile() const { return fd_ >= 0; }
  // Writes `aBytes` over bytes already in the answer from `aOffset` on.
  void Overwrite(std::uint64_t aOffset, std::string_view aBytes);
  // Drops every byte (and the file).
  void Clear();
  // The finished answer, read from its first byte; the answer is then empty.
  std::unique_ptr<std::istream> TakeStream();

  // Bytes of answers in memory in the whole process now (for tests and measurements).
  static std::size_t MemoryInUse();

 private:
  void Spill();
  void WriteTail();
  void Charge(std::size_t aBytes);  // the tail's size counted against the budget
  [[noreturn]] void Fail(const char* aWhat, int aError);

  TAnswerOptions options_;
  std::string tail_;
  std::size_t charged_ = 0;  // tail bytes counted in the budget
  int fd_ = -1;
  std::uint64_t fileBytes_ = 0;
};

}  // namespace bramble
