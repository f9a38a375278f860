#include "platform/data/drivers/ClientLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <vector>

#include "platform/core/Exception.h"

namespace bramble::drivers {

namespace {

std::string LastDlError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

struct ShutdownList {
  std::mutex mutex;
  std::vector<std::function<void()>> calls;
};

// Never destroyed: the exit handler reads it after static destructors may have run.
ShutdownList& Shutdowns() {
  static auto* list = new ShutdownList;
  return *list;
}

// One exit handler per registered call: exit handlers run latest first, so each one runs the
// latest call not yet run, right before the exit handlers its library registered when loaded.
void ShutDownLatestAtExit() {
  ShutdownList& list = Shutdowns();
  std::function<void()> call;
  {
    std::lock_guard lock(list.mutex);
    if (list.calls.empty()) return;
    call = std::move(list.calls.back());
    list.calls.pop_back();
  }
  try {
    call();
  } catch (...) {  // a library that fails to stop leaves nothing for us to undo
  }
}

}  // namespace

std::shared_ptr<const ClientLibrary> ClientLibrary::Load(const std::string& path,
                                                         const std::string& defaultSoname) {
  static std::mutex mutex;
  // Keyed by the loader's handle, which is the same for every spelling of one file's path
  // (the loader compares device and inode), so the map holds one entry per library on disk
  // however many different texts requests name it by.
  static std::map<const void*, std::shared_ptr<const ClientLibrary>> loaded;
  // The drivers' own default names are few and fixed: those are looked up without asking the
  // loader again on every connection.
  static std::map<std::string, std::shared_ptr<const ClientLibrary>> byDefaultName;
  const std::string& name = path.empty() ? defaultSoname : path;
  std::lock_guard lock(mutex);
  if (path.empty()) {
    if (auto found = byDefaultName.find(name); found != byDefaultName.end()) return found->second;
  }
  dlerror();
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw Exception("cannot load client library " + name + ": " + LastDlError());
  std::shared_ptr<const ClientLibrary> library;
  if (auto found = loaded.find(handle); found != loaded.end()) {
    dlclose(handle);  // the reference taken just now; the first one keeps it loaded
    library = found->second;
  } else {
    library = std::make_shared<const ClientLibrary>(name, handle);
    loaded.emplace(handle, library);
  }
  if (path.empty()) byDefaultName.emplace(name, library);
  return library;
}

void* ClientLibrary::Symbol(const char* symbol) const {
  dlerror();
  void* address = dlsym(handle_, symbol);
  if (!address) throw Exception("cannot load client library " + name_ + ": " + LastDlError());
  return address;
}

void* ClientLibrary::FindSymbol(const char* symbol) const {
  return dlsym(handle_, symbol);
}

void AtClientLibraryShutdown(std::function<void()> shutdown) {
  ShutdownList& list = Shutdowns();
  std::lock_guard lock(list.mutex);
  list.calls.push_back(std::move(shutdown));
  // Registered after the library was loaded, so it runs before the library's own exit
  // handlers and before a sanitizer's exit check (both were registered earlier).
  std::atexit(ShutDownLatestAtExit);
}

}  // namespace bramble::drivers
