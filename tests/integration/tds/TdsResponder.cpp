/*
 * A scripted TDS server on a loopback port for tests: an accept thread starts one session thread
 * per client. Each session reads whole messages and answers pre-login. It checks the LOGIN7 user
 * and password against the constructor's values. It then answers each SQL batch with the bytes
 * registered through Script for that exact text, or with a syntax error. The scripts, clients and
 * sessions are shared under one mutex.
 */
#include "tests/integration/tds/TdsResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace bramble::tdstest {

namespace {

// Packet types
enum : std::uint8_t {
  kSqlBatch = 0x01,
  kTabularResult = 0x04,
  kAttention = 0x06,
  kLogin7 = 0x10,
  kPreLogin = 0x12,
};
enum : std::uint8_t { kEnvChange = 0xE3, kLoginAck = 0xAD };
constexpr size_t kHeaderSize = 8;
constexpr size_t kPacketSize = 4096;
constexpr std::uint8_t kEndOfMessage = 0x01;
// Upper bound of 1 MiB on a reassembled message, so a bad length field cannot grow the buffer
// without limit.
constexpr size_t kMaxMessage = 1 << 20;
// LOGIN7: offsets of the (offset, length) pairs of the user name and the password
constexpr size_t kLoginUser = 40, kLoginPassword = 44, kLoginDatabase = 68;

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a failed send silently drops the rest
    // of the data.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// One whole message (all its packets); false when the client has gone.
bool ReadMessage(int fd, std::uint8_t& type, std::string& payload) {
  payload.clear();
  for (;;) {
    unsigned char header[kHeaderSize];
    if (!ReadAll(fd, reinterpret_cast<char*>(header), kHeaderSize)) return false;
    // The length is big-endian and includes the header: bytes 0x01 0x08 give 264, so 256 payload
    // bytes follow.
    size_t length = static_cast<size_t>(header[2]) << 8 | header[3];
    if (length < kHeaderSize || payload.size() + length > kMaxMessage) return false;
    // Payloads of successive packets are appended until one carries the end-of-message flag, and
    // the type reported is that of the last packet read.
    type = header[0];
    size_t at = payload.size();
    payload.resize(at + length - kHeaderSize);
    if (!ReadAll(fd, payload.data() + at, length - kHeaderSize)) return false;
    if (header[1] & kEndOfMessage) return true;
  }
}

void SendMessage(int fd, std::string_view payload) {
  std::uint8_t packetId = 1;
  do {
    // Each packet carries at most 4088 payload bytes. A 5000-byte answer goes as 4088 and 912
    // bytes with ids 1 and 2, and only the second carries the end flag. An empty payload still
    // sends one header-only packet because of the do-while.
    std::string_view part = payload.substr(0, kPacketSize - kHeaderSize);
    payload.remove_prefix(part.size());
    size_t length = part.size() + kHeaderSize;
    char header[kHeaderSize] = {static_cast<char>(kTabularResult),
                                static_cast<char>(payload.empty() ? kEndOfMessage : 0),
                                static_cast<char>(length >> 8),
                                static_cast<char>(length & 0xFF),
                                0,
                                0,
                                static_cast<char>(packetId++),
                                0};
    WriteAll(fd, std::string_view(header, kHeaderSize));
    WriteAll(fd, part);
  } while (!payload.empty());
}

std::string PreLoginAnswer() {
  // VERSION at 11 (6 bytes), ENCRYPTION at 17 (1 byte: not supported), terminator
  return std::string(
      "\x00\x00\x0B\x00\x06"
      "\x01\x00\x11\x00\x01"
      "\xFF"
      "\x0F\x00\x07\xD0\x00\x00"
      "\x02",
      18);
}

std::uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

// A LOGIN7 string by the (offset, length in characters) pair at `pair`; passwords are
// obfuscated by a nibble swap and XOR 0xA5 of each byte.
std::string LoginString(const std::string& login, size_t pair, bool password = false) {
  // A pair or a string that runs past the end of the login record yields an empty string instead
  // of reading out of bounds.
  if (login.size() < pair + 4) return "";
  size_t offset = Le16(login, pair), chars = Le16(login, pair + 2);
  if (offset + chars * 2 > login.size()) return "";
  std::string utf16 = login.substr(offset, chars * 2);
  if (password)
    for (char& c : utf16) {
      auto b = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ 0xA5);
      c = static_cast<char>((b << 4 | b >> 4) & 0xFF);
    }
  return Utf16ToUtf8(utf16);
}

// The ENVCHANGE token's 16-bit length covers only the type byte and the two B_VARCHAR values,
// hence the separate body writer.
std::string EnvChange(std::uint8_t type, std::string_view now, std::string_view before) {
  TokenWriter body;
  body.U8(type);
  body.BVarChar(now);
  body.BVarChar(before);
  TokenWriter w;
  w.U8(kEnvChange);
  w.U16(static_cast<std::uint16_t>(body.Out().size()));
  w.Raw(body.Out());
  return w.Out();
}

std::string LoginAnswer(const std::string& database) {
  TokenWriter ack;
  ack.U8(1);                                    // interface: T-SQL
  ack.Raw(std::string("\x74\x00\x00\x04", 4));  // TDS 7.4, most significant byte first
  ack.BVarChar("Bramble TDS responder");
  ack.Raw(std::string("\x0F\x00\x07\xD0", 4));
  TokenWriter w;
  // An empty requested database is reported as "master"; the packet-size change gives kPacketSize
  // as both the new and the old value.
  w.Raw(EnvChange(1, database.empty() ? "master" : database, "master"));
  w.Raw(EnvChange(4, std::to_string(kPacketSize), std::to_string(kPacketSize)));
  w.U8(kLoginAck);
  w.U16(static_cast<std::uint16_t>(ack.Out().size()));
  w.Raw(ack.Out());
  w.Raw(DoneToken(0, 0));
  return w.Out();
}

// The SQL text of a batch: after the ALL_HEADERS block, UCS-2.
std::string BatchText(const std::string& payload) {
  size_t skip = 0;
  if (payload.size() >= 4) {
    // The first four bytes are the ALL_HEADERS total, little-endian, so a value of 22 skips 22
    // bytes. A total under 4 or beyond the payload is taken as absent, and the whole payload is
    // decoded as text.
    std::uint32_t total = static_cast<std::uint32_t>(Le16(payload, 0)) |
                          static_cast<std::uint32_t>(Le16(payload, 2)) << 16;
    if (total >= 4 && total <= payload.size()) skip = total;
  }
  return Utf16ToUtf8(std::string_view(payload).substr(skip));
}

}  // namespace

TdsResponder::TdsResponder(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding port 0 lets the system choose a port; getsockname then reads the chosen port back into
  // address.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("responder: cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TdsResponder::~TdsResponder() {
  // The order matters. Setting stopping_ and shutting the listener makes a blocked accept return
  // and the loop exit. Joining the acceptor stops new sessions from being added. Shutting client
  // sockets makes sessions blocked in read return, so they can be joined.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  {
    std::lock_guard lock(mutex_);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
  }
  // sessions_ is walked without the lock because the acceptor, its only writer, has already been
  // joined.
  for (auto& session : sessions_) session.join();
}

void TdsResponder::Script(const std::string& sql, const Reply& reply) {
  std::lock_guard lock(mutex_);
  // Registering the same SQL again replaces the earlier reply; the lock is taken because session
  // threads read the map concurrently.
  scripts_[sql] = reply.Bytes();
}

void TdsResponder::AcceptLoop() {
  while (!stopping_) {
    int fd = ::accept(listener_, nullptr, nullptr);
    // Once the listener is shut down, accept fails and the loop then sees stopping_ and ends.
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    clients_.push_back(fd);
    sessions_.emplace_back([this, fd] { Serve(fd); });
  }
}

std::string TdsResponder::Answer(const std::string& sql) {
  std::lock_guard lock(mutex_);
  auto it = scripts_.find(sql);
  if (it != scripts_.end()) return it->second;
  // Lookup is by the exact decoded text, and any unscripted batch gets an error that names the
  // SQL.
  return Reply().Error(102, "Incorrect syntax near '" + sql + "'.", 15).Bytes();
}

void TdsResponder::Serve(int fd) {
  try {
    Converse(fd);
  } catch (const std::exception&) {
    // a message the responder cannot read ends the connection, as a server would
  }
  std::lock_guard lock(mutex_);
  // The descriptor leaves clients_ under the lock before it is closed, so the destructor's
  // shutdown pass only reaches sockets still open.
  clients_.erase(std::find(clients_.begin(), clients_.end(), fd));
  ::close(fd);
}

void TdsResponder::Converse(int fd) {
  std::uint8_t type = 0;
  std::string payload;
  bool loggedIn = false;
  while (!stopping_ && ReadMessage(fd, type, payload)) {
    if (type == kPreLogin) {
      SendMessage(fd, PreLoginAnswer());
    } else if (type == kLogin7) {
      std::string user = LoginString(payload, kLoginUser);
      if (user != user_ || LoginString(payload, kLoginPassword, true) != password_) {
        SendMessage(fd, ErrorToken(18456, 14, "Login failed for user '" + user + "'.") +
                            DoneToken(kDoneError, 0));
        break;  // the server ends the connection after a refused login
      }
      loggedIn = true;
      SendMessage(fd, LoginAnswer(LoginString(payload, kLoginDatabase)));
    } else if (type == kSqlBatch && loggedIn) {
      // A batch sent before a successful login falls through to the final branch and ends the
      // connection, as does any other packet type.
      SendMessage(fd, Answer(BatchText(payload)));
    } else if (type == kAttention) {
      // Each attention is counted in attentions_ and acknowledged with a done token carrying
      // kDoneAttention.
      ++attentions_;
      SendMessage(fd, DoneToken(kDoneAttention, 0));
    } else {
      break;
    }
  }
}

}  // namespace bramble::tdstest
