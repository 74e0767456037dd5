// OpenSSL's libcrypto and libssl, loaded into the process when first
// needed.
//
// The programs do not link against OpenSSL. Loading libcrypto at start
// costs a process about 1.2 MiB of resident memory (its symbol and
// relocation tables, and the data the loader relocates), which an exporter
// serving SNMPv1/v2c over plain HTTP would carry for nothing. Instead every
// OpenSSL function the programs call is defined in this directory as a
// forwarder (libcrypto_functions.cc, libssl_functions.cc for TLS, which
// only an exporter serving HTTPS calls): the first call of one loads the
// library (dlopen) and looks the function up (dlsym); later calls go
// straight through. Code calls OpenSSL's API as usual, with OpenSSL's own
// headers, which also check each forwarder's signature at compile time.
//
//   if (Result<void> ok = LoadLibCrypto(); !ok.ok()) return ok.error();
//   ... EVP_MD_fetch(...) ...
//
// LoadLibCrypto is how code that can report an error learns that the
// library is missing: "OpenSSL's libcrypto.so.3 cannot be loaded: <why>";
// LoadLibSsl the same for libssl.so.3.
// A forwarder called when it cannot be loaded ends the process with that
// message on stderr, as a program that failed to start for want of the
// library would; the package depends on the library, so only a broken
// installation gets there. A call of a function without a forwarder fails
// the link ("undefined reference"): add one beside the others.
//
// Thread-safe: the library is loaded once, and each function looked up
// once, under the C++ rules for static locals.
#ifndef TALLYJET_UTILS_OPENSSL_OPENSSL_LIBRARY_H_
#define TALLYJET_UTILS_OPENSSL_OPENSSL_LIBRARY_H_

#include "utils/result.h"

namespace tallyjet {

// Loads libcrypto if it is not yet loaded.
Result<void> LoadLibCrypto();

// Loads libssl (and with it libcrypto) if it is not yet loaded.
Result<void> LoadLibSsl();

// The address of libcrypto's function `name`, loading the library first;
// ends the process (exit status 70) when either cannot be found. For the
// forwarders.
void* LibCryptoSymbol(const char* name);

// The same for libssl's function `name`.
void* LibSslSymbol(const char* name);

}  // namespace tallyjet

// Defines the C function `name` with the return type and parameters of
// OpenSSL's header as a forwarder to the library's function of that name,
// which `lookup` (LibCryptoSymbol or LibSslSymbol) finds once. For
// libcrypto_functions.cc and libssl_functions.cc.
#define TALLYJET_OPENSSL_FORWARD(lookup, ret, name, params, args)      \
  extern "C" ret name params {                                         \
    static const auto real =                                           \
        reinterpret_cast<ret(*) params>(tallyjet::lookup(#name));      \
    return real args;                                                  \
  }

#endif  // TALLYJET_UTILS_OPENSSL_OPENSSL_LIBRARY_H_
