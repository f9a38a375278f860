#include "server/CheckCredentials.h"

#include <algorithm>
#include <memory>

#include "server/SettingsFileCache.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

namespace {

struct Credentials {
  std::string user;
  std::string password;
};

// The configured user and password, read again only when the settings file changed.
std::shared_ptr<const Credentials> CurrentCredentials() {
  static SettingsFileCache<Credentials> cache([] {
    const auto params = TParamsSrv::New("srv")->ReadIni();
    return Credentials{params->User(), params->Password()};
  });
  return cache.Get();
}

}  // namespace

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  const std::size_t length = std::max(a.size(), b.size());
  // volatile keeps the compiler from turning the loop into an early-exit comparison.
  volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference = difference | static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}

bool CheckCredentials(const std::string& user, const std::string& password) {
  const auto configured = CurrentCredentials();
  // Both comparisons always run, so the time taken does not tell whether the user was right.
  const bool userMatches = ConstantTimeEquals(user, configured->user);
  const bool passwordMatches = ConstantTimeEquals(password, configured->password);
  return userMatches & passwordMatches;
}

}  // namespace bramble
