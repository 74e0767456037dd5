#include "utils/openssl/openssl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <openssl/opensslv.h>

namespace tallyjet {
namespace {

static_assert(OPENSSL_VERSION_MAJOR == 3,
              "the forwarders are written for OpenSSL 3's libcrypto.so.3");
constexpr const char* kLibCrypto = "libcrypto.so.3";

struct Loaded {
  void* handle = nullptr;
  std::string why;  // dlerror's text when handle is nullptr
};

const Loaded& LibCrypto() {
  static const Loaded loaded = [] {
    Loaded l;
    // RTLD_LOCAL: the library's names stay out of the process's global
    // scope, so nothing loaded later binds to them by accident.
    l.handle = dlopen(kLibCrypto, RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
      const char* why = dlerror();
      l.why = why != nullptr ? why : "unknown reason";
    }
    return l;
  }();
  return loaded;
}

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "tallyjet: %s\n", message.c_str());
  std::_Exit(70);  // EX_SOFTWARE
}

}  // namespace

Result<void> LoadLibCrypto() {
  const Loaded& l = LibCrypto();
  if (l.handle == nullptr) {
    return Error(fmt::format("OpenSSL's {} cannot be loaded: {}", kLibCrypto, l.why));
  }
  return {};
}

void* LibCryptoSymbol(const char* name) {
  if (Result<void> ok = LoadLibCrypto(); !ok.ok()) Die(ok.error().message());
  void* symbol = dlsym(LibCrypto().handle, name);
  if (symbol == nullptr) Die(fmt::format("{} has no function {}", kLibCrypto, name));
  return symbol;
}

}  // namespace tallyjet
