/*
 * Builds one answer's bytes in a memory tail. After each batch, Commit enforces the per-answer
 * limit and decides whether to keep the bytes in memory or spill them to an unlinked temporary
 * file. Memory answers are charged to a process-wide counter through Charge, and the counter is
 * checked against a shared budget. TakeStream hands the bytes out as an istream and transfers
 * ownership. A memory stream carries its budget share until it is destroyed; a file stream owns
 * the descriptor and closes it.
 */
#include "server/AnswerBytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <vector>

#include "platform/core/Exception.h"
#include "server/Metrics.h"

namespace bramble {

namespace {

// Bytes held in memory across every answer and every live memory stream.
std::atomic<std::size_t> gMemoryInUse{0};

// Returns `aBytes` of the budget when destroyed: the bytes of an answer in memory count until
// its stream has been sent and released.
class BudgetShare {
 public:
  explicit BudgetShare(std::size_t aBytes) : bytes_(aBytes) {}
  ~BudgetShare() { gMemoryInUse.fetch_sub(bytes_); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

 private:
  std::size_t bytes_;
};

// The string is moved in, and the share returns the charged bytes when the stream is destroyed.
class MemoryAnswerStream final : public std::istringstream {
 public:
  MemoryAnswerStream(std::string aBytes, std::size_t aCharged)
      : std::istringstream(std::move(aBytes)), share_(aCharged) {}

 private:
  BudgetShare share_;
};

// Reads a file by descriptor in large blocks, with the seeking the server uses to learn the
// length; closes the descriptor when destroyed.
class FileBuffer final : public std::streambuf {
 public:
  FileBuffer(int aFd, std::uint64_t aSize) : fd_(aFd), size_(aSize), block_(kBlockBytes) {}
  ~FileBuffer() override { ::close(fd_); }

 protected:
  // The next block starts right after the current one: blockAt_ plus the loaded length.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::uint64_t at = blockAt_ + static_cast<std::uint64_t>(egptr() - eback());
    if (!Load(at)) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
  }
  pos_type seekoff(off_type aOff, std::ios_base::seekdir aDir, std::ios_base::openmode) override {
    const std::int64_t here = static_cast<std::int64_t>(blockAt_) + (gptr() - eback());
    // Seeking with end as the base uses the file size, so seekoff(0, end) yields the length.
    const std::int64_t base = aDir == std::ios_base::beg   ? 0
                              : aDir == std::ios_base::cur ? here
                                                           : static_cast<std::int64_t>(size_);
    return Seek(base + aOff);
  }
  pos_type seekpos(pos_type aPos, std::ios_base::openmode) override { return Seek(aPos); }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  pos_type Seek(std::int64_t aTo) {
    // A position equal to the size is accepted (the end); beyond it, or negative, fails.
    if (aTo < 0 || static_cast<std::uint64_t>(aTo) > size_) return pos_type(off_type(-1));
    blockAt_ = static_cast<std::uint64_t>(aTo);
    // An empty get area forces underflow to load from blockAt_.
    setg(block_.data(), block_.data(), block_.data());  // loaded by the next read
    return pos_type(aTo);
  }
  bool Load(std::uint64_t aAt) {
    if (aAt >= size_) return false;
    // The last block is shorter: for a 2.5 MiB file at offset 2 MiB, 0.5 MiB is read.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, size_ - aAt));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd_, block_.data() + got, want - got, static_cast<off_t>(aAt + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A short read still exposes the bytes obtained; only zero bytes counts as end of file.
    if (got == 0) return false;
    blockAt_ = aAt;
    setg(block_.data(), block_.data(), block_.data() + got);
    return true;
  }

  int fd_;
  std::uint64_t size_;
  std::uint64_t blockAt_ = 0;  // file offset of the block's first byte
  std::vector<char> block_;
};

class FileAnswerStream final : public std::istream {
 public:
  // The base gets a null buffer because buffer_ is built after it; rdbuf attaches it afterwards.
  FileAnswerStream(int aFd, std::uint64_t aSize) : std::istream(nullptr), buffer_(aFd, aSize) {
    rdbuf(&buffer_);
  }

 private:
  FileBuffer buffer_;
};

// An unlinked file in `aFolder`: nameless from the start where the file system allows it.
int OpenUnlinkedFile(const std::string& aFolder) {
  // O_TMPFILE creates a file with no name; only errors meaning "not supported here" fall back to a
  // named file.
  int fd = ::open(aFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = aFolder + "/bramble-answer-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  // Unlinking at once leaves the file alive only through the descriptor.
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

TAnswerBytes::TAnswerBytes(TAnswerOptions aOptions) : options_(std::move(aOptions)) {
  if (options_.Folder.empty()) {
    std::error_code ec;
    // An empty folder means the system temporary directory, or /tmp when that cannot be found.
    options_.Folder = std::filesystem::temp_directory_path(ec).string();
    if (ec) options_.Folder = "/tmp";
  }
}

TAnswerBytes::~TAnswerBytes() { Clear(); }

std::size_t TAnswerBytes::MemoryInUse() { return gMemoryInUse.load(); }

void TAnswerBytes::Charge(std::size_t aBytes) {
  // Only the difference from the previous charge moves the global counter; charging 300 after 100
  // adds 200.
  if (aBytes > charged_)
    gMemoryInUse.fetch_add(aBytes - charged_);
  else
    gMemoryInUse.fetch_sub(charged_ - aBytes);
  charged_ = aBytes;
}

void TAnswerBytes::Commit() {
  // A MaxBytes of zero means no limit.
  if (options_.MaxBytes != 0 && Size() > options_.MaxBytes) {
    TServerMetrics::Instance().CountRefusal(TRefusalReason::Lockdown);
    throw Exception("The result is larger than the " + std::to_string(options_.MaxBytes) +
                    " bytes the server allows for one answer (MaxResultBytes)");
  }
  // Memory-only answers are neither spilled nor charged here; TakeStream charges them.
  if (options_.InMemoryOnly) return;
  if (InFile()) {
    // Written in blocks of about a megabyte rather than one write per batch.
    if (tail_.size() >= (std::size_t{1} << 20)) WriteTail();
    return;
  }
  const std::size_t before = charged_;
  // Only growth since the last charge is tested: with 100 charged and a 300-byte tail, 200 more
  // must fit the shared budget.
  const bool overBudget = tail_.size() > before && gMemoryInUse.load() + (tail_.size() - before) > kAnswerMemoryBudget;
  if (tail_.size() > options_.MemoryBytes || overBudget) return Spill();
  Charge(tail_.size());
}

void TAnswerBytes::Spill() {
  fd_ = OpenUnlinkedFile(options_.Folder);
  // Fail throws, so WriteTail runs only with a valid descriptor.
  if (fd_ < 0) Fail("Cannot make a temporary file for the answer in", errno);
  WriteTail();
  // The memory of a large tail goes back now, not when the answer is done.
  std::string().swap(tail_);
  // Once spilled, the answer holds no memory share.
  Charge(0);
}

void TAnswerBytes::WriteTail() {
  std::size_t done = 0;
  while (done < tail_.size()) {
    const ssize_t n = ::write(fd_, tail_.data() + done, tail_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is treated as a full disk.
    if (n <= 0) Fail("Cannot write the answer to its temporary file in", n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  fileBytes_ += done;
  tail_.clear();
}

void TAnswerBytes::Fail(const char* aWhat, int aError) {
  const std::string folder = options_.Folder;
  // The file and memory are released before throwing, leaving the object empty.
  Clear();
  throw Exception(std::string(aWhat) + " " + folder + ": " + std::strerror(aError));
}

void TAnswerBytes::Overwrite(std::uint64_t aOffset, std::string_view aBytes) {
  if (aOffset + aBytes.size() > Size()) throw Exception("Internal error: overwrite beyond the answer");
  std::size_t inFile = 0;
  // The range may straddle the boundary: with 100 bytes in the file, 5 bytes at offset 98 put 2
  // into the file and 3 at the start of the tail.
  if (aOffset < fileBytes_) {
    inFile = static_cast<std::size_t>(std::min<std::uint64_t>(aBytes.size(), fileBytes_ - aOffset));
    if (::pwrite(fd_, aBytes.data(), inFile, static_cast<off_t>(aOffset)) != static_cast<ssize_t>(inFile))
      Fail("Cannot write the answer to its temporary file in", errno != 0 ? errno : ENOSPC);
  }
  if (inFile < aBytes.size())
    std::memcpy(tail_.data() + (aOffset + inFile - fileBytes_), aBytes.data() + inFile, aBytes.size() - inFile);
}

void TAnswerBytes::Clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fileBytes_ = 0;
  std::string().swap(tail_);
  Charge(0);
}

// The ownership hand-off also keeps Clear from returning the share twice or closing the descriptor
// twice.
std::unique_ptr<std::istream> TAnswerBytes::TakeStream() {
  if (!InFile()) {
    // The budget share moves to the stream, given back once the server has released it.
    Charge(tail_.size());
    auto stream = std::make_unique<MemoryAnswerStream>(std::move(tail_), charged_);
    charged_ = 0;
    tail_.clear();
    return stream;
  }
  // The remaining tail is flushed so that the file holds the whole answer.
  WriteTail();
  auto stream = std::make_unique<FileAnswerStream>(fd_, fileBytes_);
  fd_ = -1;
  fileBytes_ = 0;
  return stream;
}

}  // namespace bramble
