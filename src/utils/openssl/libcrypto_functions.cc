// The libcrypto functions the programs call, each defined as a forwarder
// into the library loaded at first use (openssl_library.h says why). The
// declarations come from OpenSSL's headers: a forwarder whose signature
// differs from the header's does not compile.

#include <openssl/bio.h>
#include <openssl/core.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "utils/openssl/openssl_library.h"

// Fixes the lookup to LibCryptoSymbol, so that an entry below gives just the signature and the
// call. `params` serves twice, as the parameter list of the definition and in the function pointer
// type that the looked-up address is cast to; `args` is the same names without types. Both come in
// their own parentheses so that their commas do not split the macro's arguments; a function
// without parameters is written (void), (). RAND_bytes thus becomes an extern "C" int
// RAND_bytes(unsigned char* buf, int num) that keeps LibCryptoSymbol("RAND_bytes") in its static
// `real` and returns real(buf, num).
#define TALLYJET_LIBCRYPTO_FORWARD(ret, name, params, args) \
  TALLYJET_OPENSSL_FORWARD(LibCryptoSymbol, ret, name, params, args)

// The header check covers the types, not the call: two names of one type swapped in `args`, such
// as (b, a, len) here, still compile, so keep the order of `params`. The name is looked up as text
// at run time, so one that the library does not export shows only at its first call, which ends
// the process. A name that the headers define as an alias is expanded before it becomes text: an
// entry for EVP_MD_size would define and look up EVP_MD_get_size. A forwarder's result cannot tell
// of a failed load; code that has to report one calls LoadLibCrypto first.
TALLYJET_LIBCRYPTO_FORWARD(int, CRYPTO_memcmp,
                           (const void* a, const void* b, size_t len), (a, b, len))
TALLYJET_LIBCRYPTO_FORWARD(void, OPENSSL_cleanse, (void* ptr, size_t len), (ptr, len))
TALLYJET_LIBCRYPTO_FORWARD(int, RAND_bytes, (unsigned char* buf, int num), (buf, num))

TALLYJET_LIBCRYPTO_FORWARD(void, ERR_clear_error, (void), ())
TALLYJET_LIBCRYPTO_FORWARD(int, ERR_set_mark, (void), ())
TALLYJET_LIBCRYPTO_FORWARD(int, ERR_pop_to_mark, (void), ())

TALLYJET_LIBCRYPTO_FORWARD(OSSL_LIB_CTX*, OSSL_LIB_CTX_new, (void), ())
TALLYJET_LIBCRYPTO_FORWARD(OSSL_PROVIDER*, OSSL_PROVIDER_load,
                           (OSSL_LIB_CTX * ctx, const char* name), (ctx, name))
TALLYJET_LIBCRYPTO_FORWARD(OSSL_PARAM, OSSL_PARAM_construct_end, (void), ())
TALLYJET_LIBCRYPTO_FORWARD(OSSL_PARAM, OSSL_PARAM_construct_utf8_string,
                           (const char* key, char* buf, size_t bsize), (key, buf, bsize))
TALLYJET_LIBCRYPTO_FORWARD(OSSL_PARAM, OSSL_PARAM_construct_size_t,
                           (const char* key, size_t* buf), (key, buf))

TALLYJET_LIBCRYPTO_FORWARD(const EVP_MD*, EVP_sha1, (void), ())
TALLYJET_LIBCRYPTO_FORWARD(EVP_MD*, EVP_MD_fetch,
                           (OSSL_LIB_CTX * ctx, const char* algorithm, const char* properties),
                           (ctx, algorithm, properties))
TALLYJET_LIBCRYPTO_FORWARD(const char*, EVP_MD_get0_name, (const EVP_MD* md), (md))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_MD_get_size, (const EVP_MD* md), (md))
TALLYJET_LIBCRYPTO_FORWARD(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
TALLYJET_LIBCRYPTO_FORWARD(void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_DigestInit_ex,
                           (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl),
                           (ctx, type, impl))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_DigestUpdate,
                           (EVP_MD_CTX * ctx, const void* d, size_t cnt), (ctx, d, cnt))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_DigestFinal_ex,
                           (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s),
                           (ctx, md, s))

TALLYJET_LIBCRYPTO_FORWARD(EVP_MAC*, EVP_MAC_fetch,
                           (OSSL_LIB_CTX * ctx, const char* algorithm, const char* properties),
                           (ctx, algorithm, properties))
TALLYJET_LIBCRYPTO_FORWARD(void, EVP_MAC_free, (EVP_MAC * mac), (mac))
TALLYJET_LIBCRYPTO_FORWARD(EVP_MAC_CTX*, EVP_MAC_CTX_new, (EVP_MAC * mac), (mac))
TALLYJET_LIBCRYPTO_FORWARD(void, EVP_MAC_CTX_free, (EVP_MAC_CTX * ctx), (ctx))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_MAC_CTX_set_params,
                           (EVP_MAC_CTX * ctx, const OSSL_PARAM params[]), (ctx, params))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_MAC_init,
                           (EVP_MAC_CTX * ctx, const unsigned char* key, size_t keylen,
                            const OSSL_PARAM params[]),
                           (ctx, key, keylen, params))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_MAC_update,
                           (EVP_MAC_CTX * ctx, const unsigned char* data, size_t datalen),
                           (ctx, data, datalen))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_MAC_final,
                           (EVP_MAC_CTX * ctx, unsigned char* out, size_t* outl, size_t outsize),
                           (ctx, out, outl, outsize))

TALLYJET_LIBCRYPTO_FORWARD(EVP_CIPHER*, EVP_CIPHER_fetch,
                           (OSSL_LIB_CTX * ctx, const char* algorithm, const char* properties),
                           (ctx, algorithm, properties))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_CIPHER_get_block_size, (const EVP_CIPHER* cipher), (cipher))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_CIPHER_get_key_length, (const EVP_CIPHER* cipher), (cipher))
TALLYJET_LIBCRYPTO_FORWARD(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), ())
TALLYJET_LIBCRYPTO_FORWARD(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * ctx), (ctx))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX * ctx, int pad),
                           (ctx, pad))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_CipherInit_ex2,
                           (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher,
                            const unsigned char* key, const unsigned char* iv, int enc,
                            const OSSL_PARAM params[]),
                           (ctx, cipher, key, iv, enc, params))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_CipherUpdate,
                           (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl,
                            const unsigned char* in, int inl),
                           (ctx, out, outl, in, inl))
TALLYJET_LIBCRYPTO_FORWARD(int, EVP_CipherFinal_ex,
                           (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl),
                           (ctx, out, outl))

// What the exporter's TLS (libssl_functions.cc) calls of libcrypto: the
// memory streams libssl and Boost.Asio's TLS stream pass records through,
// PEM files, certificates, keys and the error queue.
TALLYJET_LIBCRYPTO_FORWARD(long, BIO_ctrl, (BIO* p0, int p1, long p2, void* p3), (p0, p1, p2, p3))
TALLYJET_LIBCRYPTO_FORWARD(size_t, BIO_ctrl_pending, (BIO* p0), (p0))
TALLYJET_LIBCRYPTO_FORWARD(int, BIO_free, (BIO* p0), (p0))
TALLYJET_LIBCRYPTO_FORWARD(void, BIO_free_all, (BIO* p0), (p0))
TALLYJET_LIBCRYPTO_FORWARD(int, BIO_new_bio_pair,
                           (BIO** p0, size_t p1, BIO** p2, size_t p3), (p0, p1, p2, p3))
TALLYJET_LIBCRYPTO_FORWARD(BIO*, BIO_new_mem_buf, (const void* p0, int p1), (p0, p1))
TALLYJET_LIBCRYPTO_FORWARD(int, BIO_read, (BIO* p0, void* p1, int p2), (p0, p1, p2))
TALLYJET_LIBCRYPTO_FORWARD(int, BIO_write, (BIO* p0, const void* p1, int p2), (p0, p1, p2))
TALLYJET_LIBCRYPTO_FORWARD(unsigned long, ERR_get_error, (void), ())
TALLYJET_LIBCRYPTO_FORWARD(unsigned long, ERR_peek_last_error, (void), ())
TALLYJET_LIBCRYPTO_FORWARD(const char*, ERR_reason_error_string, (unsigned long p0), (p0))
TALLYJET_LIBCRYPTO_FORWARD(void, EVP_PKEY_free, (EVP_PKEY* p0), (p0))
TALLYJET_LIBCRYPTO_FORWARD(EVP_PKEY*, PEM_read_bio_PrivateKey,
                           (BIO* p0, EVP_PKEY** p1, pem_password_cb* p2, void* p3),
                           (p0, p1, p2, p3))
TALLYJET_LIBCRYPTO_FORWARD(X509*, PEM_read_bio_X509,
                           (BIO* p0, X509** p1, pem_password_cb* p2, void* p3), (p0, p1, p2, p3))
TALLYJET_LIBCRYPTO_FORWARD(X509*, PEM_read_bio_X509_AUX,
                           (BIO* p0, X509** p1, pem_password_cb* p2, void* p3), (p0, p1, p2, p3))
TALLYJET_LIBCRYPTO_FORWARD(int, X509_STORE_add_cert, (X509_STORE* p0, X509* p1), (p0, p1))
TALLYJET_LIBCRYPTO_FORWARD(void, X509_free, (X509* p0), (p0))
