// The Bramble_srv program itself, run from a private folder with its own settings file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "server/CheckCredentials.h"
#include "shared/settings/u_Consts.h"
#include "tests/integration/http/HttpTestClient.h"
#include "tests/integration/http/TlsTestClient.h"

namespace bramble::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a private folder holding a copy of the program, so the settings file it reads or
// creates beside itself stays inside that folder. The fixture also tracks the spawned process and
// the parent's ends of its stdin and stdout pipes, which TearDown cleans up.
class ServerStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // The process id plus a random number keep concurrent runs, and leftovers of earlier ones,
    // from sharing a folder.
    folder_ = fs::temp_directory_path() /
              ("bramble-srv-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    fs::create_directories(folder_);
    // Launch runs this copy, so the program looks for Bramble_srv.ini in the test folder and not
    // beside the build output.
    fs::copy_file(BRAMBLE_SRV_PATH, folder_ / "Bramble_srv");
  }

  void TearDown() override {
    // WaitForExit sets pid_ to -1 once it has reaped the program, so only a program still running
    // is killed here; waitpid then reaps it so no zombie outlives the test.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path Ini() const { return folder_ / "Bramble_srv.ini"; }

  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the next line talks to the server. Host is always written empty; a test that
  // needs other keys writes its own file.
  void WriteIni(const std::string& port, const std::string& user, const std::string& pass) {
    std::ofstream(Ini()) << "[srv]\nHost=\nPort=" << port << "\nUser=" << user << "\nPass=" << pass
                         << "\n";
  }

  // The child's stdin reads from in[0], and its stdout and stderr both go to out[1], so ReadLine
  // sees messages from either stream. An ASSERT failing here returns from Launch only, not from
  // the test.
  void Launch(const std::vector<std::string>& arguments = {}) {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // Without closing these in the child, it would hold the write end of its own stdin, and its
    // stdin would then never reach end of stream.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = (folder_ / "Bramble_srv").string();
    // argv[0] is the program path, followed by the arguments and the terminating null pointer that
    // posix_spawn needs. The pointers borrow from strings that outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child inherits this process's environment.
    ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Once the parent has dropped the child's ends, the program's exit ends the stdout pipe, and
    // ReadLine stops there instead of waiting out its timeout.
    stdin_ = in[1];
    stdout_ = out[0];
  }

  // One line of the program's output, or what arrived before `timeout`.
  std::string ReadLine(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    char c;
    // Polling in 100 ms slices lets the deadline be checked even when nothing arrives. Reading one
    // byte at a time leaves anything after the newline in the pipe for the next call.
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      // End of stream or a read error ends the line early with what has arrived.
      if (::read(stdout_, &c, 1) != 1) break;
      // The newline itself is dropped from the returned text.
      if (c == '\n') break;
      line += c;
    }
    return line;
  }

  // The exit status once the program has ended, or -1 when it is still running after `timeout`.
  int WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG makes each check return at once; the loop retries every 20 ms until the deadline.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Cleared so that TearDown does not signal a process already reaped.
        pid_ = -1;
        // A program ended by a signal reports 128 instead of an exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  std::string Banner(int port, const std::string& address = "0.0.0.0") const {
    return "Servidor ativo " + address + ":" + std::to_string(port) + " - " + PlatformDescription();
  }

  fs::path folder_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// "/nowhere" has no route, so 404 means the credentials were accepted and 401 means they were
// refused.
HttpReply Authenticated(std::uint16_t port, const std::string& user, const std::string& password) {
  return Fetch(port, "GET", "/nowhere", {{"Authorization", BasicCredentials(user, password)}});
}

TEST_F(ServerStartTest, ServesTheStatusPageAndChecksCredentialsFromTheSettingsFile) {
  const auto port = FreePort();
  WriteIni(std::to_string(port), "bob", "s3cret");
  Launch();
  ASSERT_EQ(ReadLine(), Banner(port));

  const auto page = Fetch(port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.Get("Content-Type"), "text/html");
  // The heading ends with a date shaped dd-dd-dddd and a time shaped dd:dd:dd, so the match checks
  // only the format and not the clock.
  const std::regex pattern("<h2>Servidor Bramble Ativo! - " + PlatformDescription() +
                           " - \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d</h2>");
  EXPECT_TRUE(std::regex_match(page.body, pattern)) << page.body;

  // Only "/" is registered for now: past authentication every other path is 404.
  EXPECT_EQ(Authenticated(port, "bob", "s3cret").status, 404);
  // The user name is compared with its case: "Bob" is refused with the body "Unauthorized".
  EXPECT_EQ(Authenticated(port, "Bob", "s3cret").body, "Unauthorized");
  // "admin"/"plovr" is refused here because the file names another user.
  EXPECT_EQ(Authenticated(port, "admin", "plovr").status, 401);

  // The file is rewritten while the program runs, and the next checks use the new password without
  // a restart.
  WriteIni(std::to_string(port), "bob", "changed");
  EXPECT_EQ(Authenticated(port, "bob", "s3cret").status, 401);
  EXPECT_EQ(Authenticated(port, "bob", "changed").status, 404);
}

TEST_F(ServerStartTest, CredentialChecksFollowTheFileAndKeepItsFailuresPrivate) {
  const auto port = FreePort();
  WriteIni(std::to_string(port), "bob", "aaaa");
  // An old file is read once and then taken from memory while it stays unchanged.
  const auto old = fs::file_time_type::clock::now() - 1h;
  fs::last_write_time(Ini(), old);
  Launch();
  ASSERT_EQ(ReadLine(), Banner(port));
  // The second identical check is the one the existing comment says is answered from memory.
  EXPECT_EQ(Authenticated(port, "bob", "aaaa").status, 404);
  EXPECT_EQ(Authenticated(port, "bob", "aaaa").status, 404);

  // A rewrite of the same size is seen at once, whatever its time.
  WriteIni(std::to_string(port), "bob", "bbbb");
  // "aaaa" and "bbbb" have the same length, so only the content and a one-second time shift tell
  // the two files apart.
  fs::last_write_time(Ini(), old + 1s);
  EXPECT_EQ(Authenticated(port, "bob", "aaaa").status, 401);
  EXPECT_EQ(Authenticated(port, "bob", "bbbb").status, 404);

  // A settings file that cannot be read: the generic answer, nothing about the file.
  fs::remove(Ini());
  // A folder in the file's place makes reading fail while the path still exists.
  fs::create_directory(Ini());
  const auto failed = Authenticated(port, "bob", "bbbb");
  // The answer carries only the generic 500 text and no word about the settings file.
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "Internal Application Error");
  EXPECT_EQ(Fetch(port, "GET", "/").status, 200);  // the server goes on

  // fs::remove deletes the now empty folder so a file can be written back. The next check shows
  // that the failure is not kept once the file is readable again.
  fs::remove(Ini());
  WriteIni(std::to_string(port), "bob", "cccc");
  EXPECT_EQ(Authenticated(port, "bob", "cccc").status, 404);
}

TEST_F(ServerStartTest, FirstStartCreatesTheSettingsFileAndListensOn9095) {
  // Skipped rather than failed, because this test cannot choose its port while another process
  // holds it.
  if (!PortIsFree(9095)) GTEST_SKIP() << "port 9095 is in use";
  Launch();
  ASSERT_EQ(ReadLine(), Banner(9095));
  std::ifstream file(Ini());
  std::stringstream content;
  content << file.rdbuf();
  // The pattern allows any spacing around keys and values. It requires an empty Host, User and
  // Pass, and a Port of 0.
  EXPECT_TRUE(std::regex_search(
      content.str(),
      std::regex("\\[srv\\]\\s*Host\\s*=\\s*Port\\s*=\\s*0\\s*User\\s*=\\s*Pass\\s*=")))
      << content.str();
  // With the user and password left empty, "admin"/"plovr" passes authentication and reaches the
  // unrouted path's 404.
  EXPECT_EQ(Authenticated(9095, "admin", "plovr").status, 404);
}

// An installed server: settings under /etc named on the command line, loopback only.
TEST_F(ServerStartTest, SettingsFileNamedOnTheCommandLineAndListenAddress) {
  const auto port = FreePort();
  fs::create_directories(folder_ / "etc");
  const fs::path settings = folder_ / "etc" / "server.ini";
  // Listen restricts the program to the loopback address, which the banner must then show.
  std::ofstream(settings) << "[srv]\nPort=" << port << "\nUser=bob\nPass=s3cret\nListen=127.0.0.1\n";
  Launch({"--settings", settings.string()});
  ASSERT_EQ(ReadLine(), Banner(port, "127.0.0.1"));
  EXPECT_EQ(Authenticated(port, "bob", "s3cret").status, 404);
  EXPECT_EQ(Authenticated(port, "admin", "plovr").status, 401);
  EXPECT_FALSE(fs::exists(Ini()));  // nothing read or made beside the program
}

TEST_F(ServerStartTest, UnknownArgumentsEndTheProgramBeforeAnythingElse) {
  // "--settings" with no file name after it is refused just like an unknown option.
  const std::vector<std::vector<std::string>> refused = {{"--bogus"}, {"--settings"}};
  for (const auto& arguments : refused) {
    Launch(arguments);
    // Only the usage line that follows has fixed text.
    ReadLine();  // what is wrong
    EXPECT_EQ(ReadLine(), "usage: Bramble_srv [--settings FILE]") << arguments.front();
    // Exit code 2 is expected for a refused command line; WaitForExit also clears pid_.
    EXPECT_EQ(WaitForExit(10s), 2) << arguments.front();
    ::close(stdin_);
    ::close(stdout_);
    // Reset so that TearDown does not close these descriptors a second time.
    stdin_ = stdout_ = -1;
  }
  // No settings file was made beside the program for either refused command line.
  EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(ServerStartTest, PortBelowOneListensOn9000) {
  if (!PortIsFree(9000)) GTEST_SKIP() << "port 9000 is in use";
  // A port below one is replaced by 9000, as the banner and the request on 9000 confirm.
  WriteIni("-1", "", "");
  Launch();
  ASSERT_EQ(ReadLine(), Banner(9000));
  EXPECT_EQ(Fetch(9000, "GET", "/").status, 200);
}

TEST_F(ServerStartTest, ListeningFailurePrintsOneLineAndWaitsForInput) {
  // A zeroed address binds to any local address on a port the system picks. getsockname reads that
  // port back, so the settings name a port that is already taken.
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
  WriteIni(std::to_string(ntohs(address.sin_port)), "", "");

  Launch();
  const std::string line = ReadLine();
  // rfind at position 0 succeeds only when the line starts with the prefix.
  EXPECT_EQ(line.rfind("ListenError: ", 0), 0u) << line;
  EXPECT_NE(line.find("Address already in use"), std::string::npos) << line;
  // After failing to listen, the program waits for a line on its stdin; still running after 300 ms
  // shows that it waits.
  EXPECT_EQ(WaitForExit(300ms), -1);  // still waiting for the operator
  // One newline ends the wait, and the program must then exit with 1.
  ASSERT_EQ(::write(stdin_, "\n", 1), 1);
  EXPECT_EQ(WaitForExit(5s), 1);
  ::close(blocker);
}

TEST_F(ServerStartTest, UnreadableSettingsFileEndsTheProgram) {
  fs::create_directory(Ini());  // a folder where the file should be
  Launch();
  const std::string line = ReadLine();
  EXPECT_FALSE(line.empty());
  // An error line with no banner shows the program never started listening.
  EXPECT_EQ(line.find("Servidor ativo"), std::string::npos) << line;
  EXPECT_EQ(WaitForExit(5s), 1);
}

// HTTPS with the certificate and key the settings name, relative to the settings file.
TEST_F(ServerStartTest, ServesEveryRouteOverHttps) {
  const auto port = FreePort();
  // Relative paths in the settings resolve against the settings file's folder, so the files are
  // copied into a tls subfolder of it.
  fs::create_directories(folder_ / "tls");
  fs::copy_file(TlsFile("server.pem"), folder_ / "tls" / "server.pem");
  fs::copy_file(TlsFile("server.key"), folder_ / "tls" / "server.key");
  std::ofstream(Ini())
      << "[srv]\nPort=" << port
      << "\nUser=bob\nPass=s3cret\nCertFile=tls/server.pem\nKeyFile=tls/server.key\n";
  Launch();
  ASSERT_EQ(ReadLine(), Banner(port));

  const HeaderList auth = {{"Authorization", BasicCredentials("bob", "s3cret")}};
  // The database path points into the test folder, so TearDown removes the database with
  // everything else.
  const std::string params =
      "{\"tipo_sgdb\":5,\"database\":\"" + (folder_ / "db.sqlite").string() + "\"}";
  // Wraps one SQL text in the JSON body that /exec and /select take, together with the same
  // connection parameters.
  const auto query = [&](const std::string& sql) {
    return "{\"params\":" + params + ",\"sql\":\"" + sql + "\",\"binario\":false}";
  };
  struct Case {
    const char* what;
    std::string method;
    std::string target;
    HeaderList headers;
    std::string body;
    int status;
    std::string inBody;      // a part of the answer's body
    std::string inResponse;  // a part of its "x-response" header
  } cases[] = {
      {"status page", "GET", "/", {}, "", 200, "Servidor Bramble Ativo!", ""},
      {"no credentials", "GET", "/checkrequest", {}, "", 401, "Authorization not found", ""},
      {"wrong password",
       "GET",
       "/checkrequest",
       {{"Authorization", BasicCredentials("bob", "x")}},
       "",
       401,
       "Unauthorized",
       ""},
      {"request check", "GET", "/checkrequest", auth, "", 200, "\"can_header\"", ""},
      {"connection test", "POST", "/testedb", auth, params, 200, "\"success\":true", ""},
      {"statement", "POST", "/exec", auth,
       query("create table tls_t (n integer); insert into tls_t values (7)"), 200, "",
       "\"success\":true"},
      {"query", "POST", "/select", auth, query("select n from tls_t"), 200, "\"data\"",
       "Registro(s) 1"},
  };
  // The cases run in order: the query case reads the table that the statement case creates. An
  // empty inBody or inResponse checks nothing, since finding an empty string gives 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = FetchTls(port, c.method, c.target, c.headers, c.body);
    EXPECT_EQ(reply.status, c.status);
    // The body check passes for any body when inBody is empty.
    EXPECT_NE(reply.body.find(c.inBody), std::string::npos) << reply.body;
    EXPECT_NE(reply.headers.Get("x-response").find(c.inResponse), std::string::npos);
  }

  // Plain HTTP gets no answer, and the server goes on.
  EXPECT_EQ(Fetch(port, "GET", "/").status, 0);
  // curl trusts the server with the test CA, and refuses it without.
  const std::string curl =
      "curl -sS --max-time 10 https://127.0.0.1:" + std::to_string(port) + "/ ";
  // Runs a shell command with stderr merged into the output, so curl's error text shows in failure
  // messages. It returns curl's exit code, or -1 when curl did not exit normally.
  const auto run = [](const std::string& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      output->append(buffer, n);
    // pclose returns the wait status, which WIFEXITED and WEXITSTATUS decode.
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string trusted;
  EXPECT_EQ(run(curl + "--cacert " + TlsFile("ca.pem"), &trusted), 0) << trusted;
  EXPECT_NE(trusted.find("Servidor Bramble Ativo!"), std::string::npos) << trusted;
  std::string untrusted;
  EXPECT_EQ(run(curl, &untrusted), 60) << untrusted;  // the certificate cannot be verified
}

TEST_F(ServerStartTest, TlsFilesItCannotUseStopTheStart) {
  // Copies sit in the program's folder. "Bramble_srv" is the program itself, so it serves as a
  // file that is not PEM.
  fs::copy_file(TlsFile("server.pem"), folder_ / "server.pem");
  fs::copy_file(TlsFile("server.key"), folder_ / "server.key");
  fs::copy_file(TlsFile("other.key"), folder_ / "other.key");
  struct Case {
    const char* what;
    std::string keys;
    std::string inMessage;
  } cases[] = {
      {"missing certificate", "CertFile=absent.pem\nKeyFile=server.key\n", "absent.pem"},
      {"certificate not PEM", "CertFile=Bramble_srv\nKeyFile=server.key\n", "Bramble_srv"},
      {"key of another certificate", "CertFile=server.pem\nKeyFile=other.key\n", "other.key"},
      {"certificate without key", "CertFile=server.pem\n", "KeyFile"},
      {"key without certificate", "KeyFile=server.key\n", "CertFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each launch gets a fresh port and a whole new settings file that holds only the case's TLS
    // keys.
    std::ofstream(Ini()) << "[srv]\nPort=" << FreePort() << "\n" << c.keys;
    Launch();
    const std::string line = ReadLine();
    // Starting stops at listening, and the message names the file or key at fault.
    EXPECT_EQ(line.rfind("ListenError: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.inMessage), std::string::npos) << line;
    // A newline ends the program's wait for the operator, after which it must exit with 1.
    ASSERT_EQ(::write(stdin_, "\n", 1), 1);
    EXPECT_EQ(WaitForExit(5s), 1);
    ::close(stdin_);
    ::close(stdout_);
    // Reset so that the next Launch and TearDown do not close these descriptors again.
    stdin_ = stdout_ = -1;
  }
}

// The last case has length 3 against 1. It is unequal only if the comparison uses the views'
// lengths instead of stopping at the first NUL.
TEST(ConstantTimeEquals, ComparesWholeTexts) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {{"plovr", "plovr", true},
               {"", "", true},
               {"plovr", "plovR", false},
               {"plovr", "plov", false},
               {"plov", "plovr", false},
               {"", "x", false},
               {std::string_view("a\0b", 3), "a", false}};
  // Both empty texts must compare equal, while "" against "x" must not.
  for (const auto& c : cases) {
    EXPECT_EQ(ConstantTimeEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace bramble::testing
