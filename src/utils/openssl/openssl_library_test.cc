#include "utils/openssl/openssl_library.h"

#include <dlfcn.h>

#include <cstring>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

namespace tallyjet {
namespace {

bool IsLoaded(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}
bool LibCryptoIsLoaded() { return IsLoaded("libcrypto.so.3"); }

// One case, in this order: the program starts without libcrypto, and a
// forwarder's first call brings it in and reaches the real function; then
// the same of libssl.
TEST(OpenSslLibrary, LoadsLibCryptoAtTheFirstCallOnly) {
  ASSERT_FALSE(LibCryptoIsLoaded()) << "something links libcrypto into the program";

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(LibCryptoIsLoaded());
  ASSERT_EQ(EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr), 1);
  ASSERT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
  ASSERT_EQ(EVP_DigestFinal_ex(ctx, digest, &length), 1);
  EVP_MD_CTX_free(ctx);
  // FIPS 180's example: SHA-1("abc").
  const unsigned char want[] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  ASSERT_EQ(length, sizeof want);
  EXPECT_EQ(std::memcmp(digest, want, sizeof want), 0);
  EXPECT_TRUE(LoadLibCrypto().ok());

  // libssl comes later still, at its own first call.
  ASSERT_FALSE(IsLoaded("libssl.so.3")) << "something links libssl into the program";
  SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
  ASSERT_NE(tls, nullptr);
  EXPECT_TRUE(IsLoaded("libssl.so.3"));
  EXPECT_EQ(SSL_CTX_get_min_proto_version(tls), 0);  // none set: OpenSSL's own
  SSL_CTX_free(tls);
  EXPECT_TRUE(LoadLibSsl().ok());
}

}  // namespace
}  // namespace tallyjet
