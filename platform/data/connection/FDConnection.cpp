/*
 * Open builds the driver's connect parameters from the parameter map and picks the client library,
 * taken from an attached link or else the process-wide lookup. It then takes an idle session from
 * the pool or opens a new one. Close gives that session back under the pool key it came with, or
 * destroys it. Cancel may run on another thread, so session_ changes only under sessionMutex_, and
 * the atomic cancelled_ flag blocks later connects and commands.
 */
#include "platform/data/connection/FDConnection.h"

#include <strings.h>
#include <charconv>

#include "platform/core/Exception.h"
#include "platform/core/PathInFolders.h"
#include "platform/data/connection/ConnectionPool.h"
#include "platform/data/connection/DriverLink.h"
#include "platform/data/drivers/Driver.h"

namespace bramble {

bool TFDConnectionParams::NoCase::operator()(const std::string& a, const std::string& b) const {
  // With strcasecmp, "port" and "Port" are one key, and setting either one overwrites the other's
  // value.
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string TFDConnectionParams::Value(const std::string& name) const {
  auto found = values_.find(name);
  return found == values_.end() ? std::string() : found->second;
}

void TFDConnectionParams::SetValue(const std::string& name, const std::string& value) {
  values_[name] = value;
}

TFDConnection::TFDConnection() = default;
TFDConnection::~TFDConnection() {
  Close();
}

void TFDConnection::AddDriverLink(const TFDPhysDriverLink* link) {
  if (link) links_.push_back(link);
}

namespace {
constexpr const char* kCancelledText = "Command cancelled";
}  // namespace

void TFDConnection::Open() {
  // Already connected: BeforeConnect does not run again.
  if (session_) return;
  if (cancelled_) throw Exception(kCancelledText);
  // Runs before the driver check, so the handler can still set the driver name.
  if (BeforeConnect) BeforeConnect(*this);
  if (driverName_.empty()) throw Exception("Driver name is not set: cannot connect");
  if (!drivers::IsKnownDriver(driverName_))
    throw Exception("Unknown driver name \"" + driverName_ +
                    "\" (known: FB, IB, PG, MySQL, MSSQL, SQLite)");

  drivers::ConnectParams p;
  p.server = params_.Value("Server");
  std::string port = params_.Value("Port");
  if (!port.empty()) {
    // "5432" gives 5432, while "54x", "-1" and "70000" are rejected.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p.port);
    if (ec != std::errc() || end != port.data() + port.size() || p.port < 0 || p.port > 65535)
      throw Exception("Invalid port \"" + port + "\"");
  }
  p.characterSet = params_.Value("CharacterSet");
  p.database = params_.Database();
  p.userName = params_.UserName();
  p.password = params_.Password();
  p.allowedFolders = SplitFolderList(params_.Value("AllowedFolders"));
  // Any value other than exactly "0", the empty one included, allows creating files.
  p.mayCreateFiles = params_.Value("CreateFiles") != "0";
  const TFDPhysDriverLink* link = nullptr;
  // Searching from the back means the link attached last for this driver wins.
  for (auto it = links_.rbegin(); it != links_.rend() && !link; ++it)
    if ((*it)->DriverID() == driverName_) link = *it;
  p.vendorLib = link ? link->VendorLib() : TFDPhysDriverLink::FindVendorLib(driverName_);
  ConnectionPool& pool = ConnectionPool::Instance();
  std::unique_ptr<drivers::Connection> session;
  std::string key;
  if (pooled_ && pool.Enabled()) {
    key = ConnectionPool::Key(driverName_, p);
    session = pool.Take(key);
  }
  // If OpenConnection throws, session_ stays empty and the connection stays disconnected.
  if (!session) session = drivers::OpenConnection(driverName_, p);
  std::lock_guard lock(sessionMutex_);
  session_ = std::move(session);
  poolKey_ = std::move(key);
  // Cancelled while connecting: the session is marked, so it never serves anyone.
  if (cancelled_) session_->Cancel();
}

void TFDConnection::Close() {
  std::unique_ptr<drivers::Connection> session;
  {
    std::lock_guard lock(sessionMutex_);
    session = std::move(session_);
  }
  // A cancelled session counts as broken: the pool closes it.
  if (!poolKey_.empty()) ConnectionPool::Instance().Give(poolKey_, std::move(session));
  poolKey_.clear();
}

void TFDConnection::Cancel() noexcept {
  std::lock_guard lock(sessionMutex_);
  cancelled_ = true;
  if (session_) session_->Cancel();
}

void TFDConnection::ExecSQL(const std::string& sql) {
  Execute(sql, nullptr);
}

void TFDConnection::Execute(const std::string& sql, drivers::ResultSink* sink) {
  Open();
  // Checked again because Open returns early when already connected.
  if (cancelled_) throw Exception(kCancelledText);
  session_->Execute(sql, sink);
}

}  // namespace bramble
