#pragma once
// A Bramble_srv of its own: the program copied into a temporary folder beside a settings file
// that names a free port, started as a child process and ended by the destructor. The process
// id lets a caller watch its memory, threads and open files through /proc.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace bramble::loadtest {

// What /proc tells about a running process at one moment.
struct ProcessSample {
  long rssKiB = 0;
  int threads = 0;
  int fds = 0;
};

class ServerProcess {
 public:
  // Starts `program` and waits for its banner line; Ready() tells whether it came.
  // `settings` are further "Key=value" lines of its section "srv".
  explicit ServerProcess(const std::string& program, const std::string& settings = "");
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Ready() const { return ready_; }
  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // True while the child runs (it has not ended or been killed).
  bool Alive();
  // Sends `signal` and waits up to `within` for the process to end. Returns the signal that
  // ended it, 0 when it exited by itself (its exit code: ExitCode), -1 when it still runs
  // afterwards.
  int SignalAndWait(int signal, std::chrono::milliseconds within);
  // The same without sending anything.
  int WaitForEnd(std::chrono::milliseconds within);
  // The exit code of a process that exited by itself; -1 before that.
  int ExitCode() const { return exitCode_; }
  // The folder holding the program and its settings file.
  const std::filesystem::path& Folder() const { return folder_; }
  ProcessSample Sample() const;

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  bool ready_ = false;
  int exitCode_ = -1;
};

}  // namespace bramble::loadtest
