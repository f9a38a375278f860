/*
 * Starts a private copy of the server program in a fresh temporary folder beside a generated
 * settings file, and counts it as ready once its first line of standard output comes through a
 * pipe. The child's pid is the state every method shares: Alive and WaitForEnd reap the child and
 * set it to -1 once it has ended, so later calls and the destructor never signal a reaped pid.
 * Sample reads the child's resident size and thread count from /proc/<pid>/status and counts its
 * open descriptors under /proc/<pid>/fd.
 */
#include "tests/integration/load/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "tests/integration/http/HttpTestClient.h"

extern char** environ;

namespace bramble::loadtest {

namespace fs = std::filesystem;

ServerProcess::ServerProcess(const std::string& program, const std::string& settings) {
  std::random_device random;
  // The pid and a random number together keep the folders of parallel test processes, and of
  // several servers in one process, apart.
  folder_ = fs::temp_directory_path() /
            ("bramble-load-srv-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(folder_);
  fs::copy_file(program, folder_ / "Bramble_srv");
  port_ = testing::FreePort();
  std::ofstream(folder_ / "Bramble_srv.ini") << "[srv]\nHost=\nPort=" << port_ << "\nUser=\nPass=\n" << settings;

  int out[2];
  // Without a pipe the constructor returns at once with ready_ false and pid_ -1.
  if (::pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child closes both pipe ends after the dup2, so once the parent closes its write end too, a
  // read returns 0 when the child exits instead of blocking.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const std::string copy = (folder_ / "Bramble_srv").string();
  char* argv[] = {const_cast<char*>(copy.c_str()), nullptr};
  if (::posix_spawn(&pid_, copy.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Ready once the banner line has arrived (a sanitizer build starts slowly).
  pollfd p{out[0], POLLIN, 0};
  char c = 0;
  // Reads the banner a byte at a time and stops at a newline, when no byte comes within 30 s, or
  // when read returns 0 because the child ended or closed its output.
  while (pid_ > 0 && ::poll(&p, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
  }
  ready_ = c == '\n';
  ::close(out[0]);
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

bool ServerProcess::Alive() {
  if (pid_ <= 0) return false;
  // Reaping here throws the status away, so ExitCode stays -1 for a process first noticed as ended
  // by Alive.
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

int ServerProcess::SignalAndWait(int signal, std::chrono::milliseconds within) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  return WaitForEnd(within);
}

int ServerProcess::WaitForEnd(std::chrono::milliseconds within) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + within;
  int status = 0;
  // Polls every 20 ms, so a 5 s wait checks about 250 times.
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

ProcessSample ServerProcess::Sample() const {
  ProcessSample sample;
  const std::string proc = "/proc/" + std::to_string(pid_);
  std::ifstream status(proc + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "VmRSS:   5120 kB", substr(6) leaves "   5120 kB"; stol skips the spaces and stops at "
    // kB", giving 5120. "Threads:" is 8 characters long, hence substr(8).
    if (line.rfind("VmRSS:", 0) == 0) sample.rssKiB = std::stol(line.substr(6));
    if (line.rfind("Threads:", 0) == 0) sample.threads = std::stoi(line.substr(8));
  }
  std::error_code error;
  // An error, such as the process having ended, stops the count at the entries read so far.
  for (fs::directory_iterator it(proc + "/fd", error), end; !error && it != end; it.increment(error))
    ++sample.fds;
  return sample;
}

}  // namespace bramble::loadtest
