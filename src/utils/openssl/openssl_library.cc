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
              "the forwarders are written for OpenSSL 3's libcrypto.so.3 and libssl.so.3");
constexpr const char* kLibCrypto = "libcrypto.so.3";
constexpr const char* kLibSsl = "libssl.so.3";

struct Loaded {
  void* handle = nullptr;
  std::string why;  // dlerror's text when handle is nullptr
};

Loaded Open(const char* library) {
  Loaded l;
  // RTLD_LOCAL: the library's names stay out of the process's global
  // scope, so nothing loaded later binds to them by accident.
  l.handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (l.handle == nullptr) {
    const char* why = dlerror();
    l.why = why != nullptr ? why : "unknown reason";
  }
  return l;
}

const Loaded& LibCrypto() {
  static const Loaded loaded = Open(kLibCrypto);
  return loaded;
}

// libssl brings its own libcrypto in with it: the same one, since a
// library is loaded once whoever asks.
const Loaded& LibSsl() {
  static const Loaded loaded = Open(kLibSsl);
  return loaded;
}

Result<void> Check(const char* library, const Loaded& l) {
  if (l.handle == nullptr) {
    return Error(fmt::format("OpenSSL's {} cannot be loaded: {}", library, l.why));
  }
  return {};
}

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "tallyjet: %s\n", message.c_str());
  std::_Exit(70);  // EX_SOFTWARE
}

void* Symbol(const char* library, const Loaded& l, const char* name) {
  if (Result<void> ok = Check(library, l); !ok.ok()) Die(ok.error().message());
  void* symbol = dlsym(l.handle, name);
  if (symbol == nullptr) Die(fmt::format("{} has no function {}", library, name));
  return symbol;
}

}  // namespace

Result<void> LoadLibCrypto() { return Check(kLibCrypto, LibCrypto()); }

Result<void> LoadLibSsl() { return Check(kLibSsl, LibSsl()); }

void* LibCryptoSymbol(const char* name) { return Symbol(kLibCrypto, LibCrypto(), name); }

void* LibSslSymbol(const char* name) { return Symbol(kLibSsl, LibSsl(), name); }

}  // namespace tallyjet
