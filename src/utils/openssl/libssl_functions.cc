// The libssl functions the programs call (the exporter's HTTPS: its
// context, tls_context.cc, and Boost.Asio's TLS stream), each defined as a
// forwarder into the library loaded at first use (openssl_library.h says
// why). The declarations come from OpenSSL's headers: a forwarder whose
// signature differs from the header's does not compile.

#include <openssl/ssl.h>

#include "utils/openssl/openssl_library.h"

// Differs from its libcrypto counterpart in the lookup alone, so the macro chosen decides which
// library a first call loads. A libssl name entered with the libcrypto macro compiles and links,
// but its first call ends the process, since libcrypto has no such function. The reverse does find
// the function, as dlsym also searches the libraries that libssl depends on, but it loads libssl
// for a call that needs libcrypto alone.
#define TALLYJET_LIBSSL_FORWARD(ret, name, params, args) \
  TALLYJET_OPENSSL_FORWARD(LibSslSymbol, ret, name, params, args)

// SSL_CTX_ctrl and SSL_ctrl also carry the calls that OpenSSL's headers define as macros over
// them: SSL_CTX_get_min_proto_version(ctx) expands to SSL_CTX_ctrl and needs no entry of its own.
// Look in the header before adding an entry, as a macro has no symbol for dlsym to find. Arguments
// are evaluated before the call, so in SSL_CTX_new(TLS_server_method()) it is TLS_server_method
// that loads libssl. Certificates, keys and BIOs made by the libcrypto forwarders can be passed on
// here because both handles lead to the same loaded libcrypto.
TALLYJET_LIBSSL_FORWARD(int, SSL_CTX_add_client_CA, (SSL_CTX* p0, X509* p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(int, SSL_CTX_check_private_key, (const SSL_CTX* p0), (p0))
TALLYJET_LIBSSL_FORWARD(uint64_t, SSL_CTX_clear_options, (SSL_CTX* p0, uint64_t p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(long, SSL_CTX_ctrl,
                        (SSL_CTX* p0, int p1, long p2, void* p3), (p0, p1, p2, p3))
TALLYJET_LIBSSL_FORWARD(void, SSL_CTX_free, (SSL_CTX* p0), (p0))
TALLYJET_LIBSSL_FORWARD(X509_STORE*, SSL_CTX_get_cert_store, (const SSL_CTX* p0), (p0))
TALLYJET_LIBSSL_FORWARD(void*, SSL_CTX_get_default_passwd_cb_userdata, (SSL_CTX* p0), (p0))
TALLYJET_LIBSSL_FORWARD(void*, SSL_CTX_get_ex_data, (const SSL_CTX* p0, int p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* p0), (p0))
TALLYJET_LIBSSL_FORWARD(int, SSL_CTX_set_cipher_list, (SSL_CTX* p0, const char* p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(void, SSL_CTX_set_default_passwd_cb,
                        (SSL_CTX* p0, pem_password_cb* p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(void, SSL_CTX_set_default_passwd_cb_userdata,
                        (SSL_CTX* p0, void* p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(int, SSL_CTX_set_ex_data, (SSL_CTX* p0, int p1, void* p2), (p0, p1, p2))
TALLYJET_LIBSSL_FORWARD(uint64_t, SSL_CTX_set_options, (SSL_CTX* p0, uint64_t p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(int, SSL_CTX_set_session_id_context,
                        (SSL_CTX* p0, const unsigned char* p1, unsigned int p2), (p0, p1, p2))
TALLYJET_LIBSSL_FORWARD(void, SSL_CTX_set_verify,
                        (SSL_CTX* p0, int p1, SSL_verify_cb p2), (p0, p1, p2))
TALLYJET_LIBSSL_FORWARD(int, SSL_CTX_use_PrivateKey, (SSL_CTX* p0, EVP_PKEY* p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(int, SSL_CTX_use_certificate, (SSL_CTX* p0, X509* p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(int, SSL_accept, (SSL* p0), (p0))
TALLYJET_LIBSSL_FORWARD(int, SSL_connect, (SSL* p0), (p0))
TALLYJET_LIBSSL_FORWARD(long, SSL_ctrl, (SSL* p0, int p1, long p2, void* p3), (p0, p1, p2, p3))
TALLYJET_LIBSSL_FORWARD(void, SSL_free, (SSL* p0), (p0))
TALLYJET_LIBSSL_FORWARD(int, SSL_get_error, (const SSL* p0, int p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(void*, SSL_get_ex_data, (const SSL* p0, int p1), (p0, p1))
TALLYJET_LIBSSL_FORWARD(int, SSL_get_shutdown, (const SSL* p0), (p0))
TALLYJET_LIBSSL_FORWARD(SSL*, SSL_new, (SSL_CTX* p0), (p0))
TALLYJET_LIBSSL_FORWARD(int, SSL_read, (SSL* p0, void* p1, int p2), (p0, p1, p2))
TALLYJET_LIBSSL_FORWARD(void, SSL_set_bio, (SSL* p0, BIO* p1, BIO* p2), (p0, p1, p2))
TALLYJET_LIBSSL_FORWARD(int, SSL_set_ex_data, (SSL* p0, int p1, void* p2), (p0, p1, p2))
TALLYJET_LIBSSL_FORWARD(int, SSL_write, (SSL* p0, const void* p1, int p2), (p0, p1, p2))
TALLYJET_LIBSSL_FORWARD(const SSL_METHOD*, TLS_client_method, (void), ())
TALLYJET_LIBSSL_FORWARD(const SSL_METHOD*, TLS_method, (void), ())
TALLYJET_LIBSSL_FORWARD(const SSL_METHOD*, TLS_server_method, (void), ())
