/*
 * Builds an OpenSSL server context from a TLS config and rebuilds it when the stamps of its files
 * change. Build makes a fresh context and passes it through the Use functions, the certificate
 * before the key that must match it; the first error drops the half-made context. Load does this
 * once and keeps the stamps with the result. ForNewConnection then compares stamps on its clock
 * and swaps the shared pointer only after a whole build has succeeded, so a failed one leaves the
 * current context untouched.
 */
#include "connector/web/tls_context.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "tjlog/log.h"

namespace tallyjet::web {
namespace {

namespace ssl = boost::asio::ssl;

// The session id context OpenSSL needs to resume a session whose client
// certificate was asked for.
constexpr unsigned char kSessionIdContext[] = "tallyjet-exporter";

// Free must return void to fit this parameter, hence BIO_free_all below: BIO_free returns int.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

// OpenSSL's reason for the last failure, and its error queue emptied.
std::string OpenSslReason() {
  // Read before the queue is cleared. The queue belongs to the thread, so an entry left in it
  // could be taken for the reason of a later, unrelated failure.
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  return code == 0 ? "not in PEM form" : fmt::format("OpenSSL error {:08X}", code);
}

// A file's whole content, or strerror's text.
Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error(strerror(errno));
  return text;
}

// The BIO reads `text` in place without copying it, so the string must outlive the BIO and stay
// unchanged while it is read.
BioPtr MemoryBio(const std::string& text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// A key that asks for a password is refused rather than prompted for.
int NoPassword(char*, int, int, void*) { return 0; }

// Accepts any certificate: the check of the modes that ask for one but do
// not verify it.
int AcceptAny(int, X509_STORE_CTX*) { return 1; }

// The switch has no default; the return after it covers a value outside the enumerators.
int ProtocolVersion(TlsVersion v) {
  switch (v) {
    case TlsVersion::kTls10: return TLS1_VERSION;
    case TlsVersion::kTls11: return TLS1_1_VERSION;
    case TlsVersion::kTls12: return TLS1_2_VERSION;
    case TlsVersion::kTls13: return TLS1_3_VERSION;
  }
  return TLS1_2_VERSION;
}

// The certificate and the chain after it, from cert_file.
Result<void> UseCertificate(SSL_CTX* ctx, const std::string& path) {
  auto fail = [&](std::string_view reason) {
    return Error(fmt::format("TLS certificate {}: {}", path, reason));
  };
  Result<std::string> text = ReadFile(path);
  if (!text.ok()) return fail(text.error().message());
  BioPtr bio = MemoryBio(*text);
  X509Ptr leaf(PEM_read_bio_X509_AUX(bio.get(), nullptr, NoPassword, nullptr));
  // The context takes its own reference to the leaf, so X509Ptr still frees this one on return.
  if (leaf == nullptr || SSL_CTX_use_certificate(ctx, leaf.get()) != 1) {
    return fail(OpenSslReason());
  }
  // A raw pointer because add0 takes over the caller's reference on success. On failure the
  // certificate is still ours and is freed by hand.
  while (X509* next = PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr)) {
    if (SSL_CTX_add0_chain_cert(ctx, next) != 1) {
      X509_free(next);
      return fail(OpenSslReason());
    }
  }
  ERR_clear_error();  // the end of the file, which ends the loop
  return {};
}

Result<void> UseKey(SSL_CTX* ctx, const TlsServerConfig& config) {
  Result<std::string> text = ReadFile(config.key_file);
  if (!text.ok()) {
    return Error(fmt::format("TLS key {}: {}", config.key_file, text.error().message()));
  }
  // The temporary BIO lives until the end of this statement, so nothing reads the text any more
  // when the next line wipes it.
  KeyPtr key(PEM_read_bio_PrivateKey(MemoryBio(*text).get(), nullptr, NoPassword, nullptr));
  // Wiped ahead of the null check, so the key's text is cleared from this buffer whether or not it
  // parsed.
  OPENSSL_cleanse(text->data(), text->size());
  if (key == nullptr) {
    return Error(fmt::format("TLS key {}: {}", config.key_file, OpenSslReason()));
  }
  // Compares the key with the certificate already in the context, which is why UseCertificate has
  // to run first.
  if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    ERR_clear_error();
    return Error(fmt::format("TLS key {} does not match certificate {}", config.key_file,
                             config.cert_file));
  }
  return {};
}

// The authorities client certificates are checked against, and the names
// offered to clients.
Result<void> UseClientCa(SSL_CTX* ctx, const std::string& path) {
  auto fail = [&](std::string_view reason) {
    return Error(fmt::format("TLS client CA {}: {}", path, reason));
  };
  Result<std::string> text = ReadFile(path);
  if (!text.ok()) return fail(text.error().message());
  BioPtr bio = MemoryBio(*text);
  int count = 0;
  while (X509Ptr ca{PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr)}) {
    // The store takes its own reference and the client list copies the subject name, so `ca` can
    // be freed at the end of each round.
    if (X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca.get()) != 1 ||
        SSL_CTX_add_client_CA(ctx, ca.get()) != 1) {
      return fail(OpenSslReason());
    }
    ++count;
  }
  ERR_clear_error();
  // A file without any PEM certificate ends the loop at once with no error of its own; the count
  // is what tells it from a good one.
  if (count == 0) return fail("no certificate in it");
  return {};
}

// An empty list leaves OpenSSL's default suites in place.
Result<void> UseCipherSuites(SSL_CTX* ctx, const std::vector<std::string>& suites) {
  if (suites.empty()) return {};
  std::string list;
  for (const std::string& name : suites) {
    // Each alone first: OpenSSL passes over unknown names in a list.
    if (name.find_first_of(":, ") != std::string::npos ||
        SSL_CTX_set_cipher_list(ctx, name.c_str()) != 1) {
      ERR_clear_error();
      return Error(fmt::format("TLS cipher suite {} is not known to OpenSSL", name));
    }
    if (!list.empty()) list += ':';
    list += name;
  }
  // Each call above replaced the list with a single suite, so the joined one is set last: {"A",
  // "B"} becomes "A:B", in the config's order.
  SSL_CTX_set_cipher_list(ctx, list.c_str());
  return {};
}

// SSL_VERIFY_PEER asks for a certificate, and FAIL_IF_NO_PEER_CERT ends the handshake when none
// comes. AcceptAny overrides a failed chain check, while a null callback lets OpenSSL's verdict
// stand.
void UseClientAuth(SSL_CTX* ctx, ClientAuth auth) {
  switch (auth) {
    case ClientAuth::kNoClientCert:
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
      return;
    case ClientAuth::kRequestClientCert:
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, AcceptAny);
      return;
    case ClientAuth::kRequireAnyClientCert:
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, AcceptAny);
      return;
    case ClientAuth::kVerifyClientCertIfGiven:
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
      return;
    case ClientAuth::kRequireAndVerifyClientCert:
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
      return;
  }
}

// The context of a config the web config's reader accepted: the rules
// between its fields were checked there, with the file and line, so only
// what the files and OpenSSL decide can fail here.
Result<std::shared_ptr<ssl::context>> Build(const TlsServerConfig& config) {
  std::shared_ptr<ssl::context> context;
  // Asio reports a failed construction by throwing; it is turned into a Result here like the other
  // errors.
  try {
    context = std::make_shared<ssl::context>(ssl::context::tls_server);
  } catch (const boost::system::system_error& e) {
    return Error(fmt::format("TLS: {}", e.what()));
  }
  SSL_CTX* ctx = context->native_handle();
  SSL_CTX_set_default_passwd_cb(ctx, NoPassword);
  SSL_CTX_set_min_proto_version(ctx, ProtocolVersion(config.min_version));
  SSL_CTX_set_max_proto_version(ctx, ProtocolVersion(config.max_version));
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (config.prefer_server_cipher_suites) {
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
  } else {
    SSL_CTX_clear_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
  }
  // The length leaves out the literal's terminating NUL: 17 bytes, within OpenSSL's limit of 32.
  SSL_CTX_set_session_id_context(ctx, kSessionIdContext, sizeof kSessionIdContext - 1);
  if (Result<void> ok = UseCertificate(ctx, config.cert_file); !ok.ok()) return ok.error();
  if (Result<void> ok = UseKey(ctx, config); !ok.ok()) return ok.error();
  if (!config.client_ca_file.empty()) {
    if (Result<void> ok = UseClientCa(ctx, config.client_ca_file); !ok.ok()) return ok.error();
  }
  if (Result<void> ok = UseCipherSuites(ctx, config.cipher_suites); !ok.ok()) {
    return ok.error();
  }
  UseClientAuth(ctx, config.client_auth);
  return context;
}

// An unset path and a failed stat both give the zero stamp. An unset client CA thus compares equal
// at each check, while a file that disappears or comes back counts as a change.
TlsContext::FileStamp Stamp(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

TlsContext::Stamps StampsOf(const TlsServerConfig& config) {
  return {Stamp(config.cert_file), Stamp(config.key_file), Stamp(config.client_ca_file)};
}

}  // namespace

Result<std::unique_ptr<TlsContext>> TlsContext::Load(
    const TlsServerConfig& config, Clock& clock) {
  // Stamped before Build reads the files, so that a replacement made during the build differs from
  // these stamps at a later check.
  const Stamps stamps = StampsOf(config);
  Result<std::shared_ptr<ssl::context>> context = Build(config);
  if (!context.ok()) return context.error();
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<TlsContext>(
      new TlsContext(config, clock, std::move(*context), stamps));
}

TlsContext::TlsContext(TlsServerConfig config, Clock& clock,
                       std::shared_ptr<ssl::context> context, Stamps stamps)
    : config_(std::move(config)),
      clock_(clock),
      context_(std::move(context)),
      stamps_(stamps),
      next_check_(clock.SteadyNow() + kCheckInterval) {}

std::shared_ptr<ssl::context> TlsContext::ForNewConnection() {
  const auto now = clock_.SteadyNow();
  if (now < next_check_) return context_;
  // Counted from this call, not from the missed deadline: after ten idle seconds there is one
  // check, and the next is due a second later.
  next_check_ = now + kCheckInterval;
  const Stamps stamps = StampsOf(config_);
  if (stamps == stamps_) return context_;
  // Taken before the files are read: a change while they are read is seen
  // at the next check.
  stamps_ = stamps;
  Result<std::shared_ptr<ssl::context>> rebuilt = Build(config_);
  // stamps_ already describes the refused files, so they are not tried or logged again until one
  // changes. If a check falls between the renewal of certificate and key, the mismatch is refused,
  // and the key's arrival starts another build.
  if (!rebuilt.ok()) {
    tjlog::Errorf("TLS files changed but are not served: {}; keeping the previous ones",
                  rebuilt.error().message());
    return context_;
  }
  // Drops just this object's reference to the old context.
  context_ = std::move(*rebuilt);
  tjlog::Supportf("TLS certificate {} read again", config_.cert_file);
  return context_;
}

}  // namespace tallyjet::web
