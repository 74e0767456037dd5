// Fuzzes the User-based Security Model's judgement of what an agent sends
// (UsmSecurity::Unwrap), for a user who has discovered the agent's engine:
//   - the input as a whole datagram, which mostly fails its digest or does
//     not decode, and must then be dropped;
//   - the input as the plaintext of a scopedPDU that the agent encrypted
//     with the user's keys and signed: the digest is right, decryption
//     works, and what it gives is arbitrary;
//   - the input as a whole datagram that decodes, signed again with the
//     user's key as if the agent had sent it (a valid digest over arbitrary
//     contents).
// Beyond the sanitizers' "no crash, no read outside the input", an answer
// taken must be a Response in v3, and a failure must say why.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "utils/snmp/usm_keys.h"
#include "utils/snmp/usm_privacy.h"
#include "utils/snmp/usm_security.h"
#include "utils/snmp/v3_message.h"

namespace tallyjet::snmp {
namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

const Bytes kEngine = {0x80, 0x00, 0x1f, 0x88, 0x04, 't', 'j'};

// The user's keys are made once: a megabyte of hashing per password.
const std::shared_ptr<const UsmUser>& User() {
  static const std::shared_ptr<const UsmUser> user = [] {
    UsmUserSettings s;
    s.name = "fuzz";
    s.level = SecurityLevel::kAuthPriv;
    s.auth = AuthProtocol::kSHA;
    s.auth_password = "fuzz-auth-pw";
    s.priv = PrivProtocol::kAES;
    s.priv_password = "fuzz-priv-pw";
    Result<std::shared_ptr<const UsmUser>> made = UsmUser::Make(s);
    if (!made.ok()) Broken(made.error().message());
    return *made;
  }();
  return user;
}

const LocalizedKeys& Keys() {
  static const LocalizedKeys keys = User()->Localize(kEngine);
  return keys;
}

UsmSecurity Discovered() {
  UsmSecurity usm(User());
  UsmEngine engine;
  engine.id = kEngine;
  engine.boots = 3;
  engine.time = 1000;
  engine.learnt = std::chrono::steady_clock::now();
  engine.keys = Keys();
  usm.Remember(std::move(engine));
  return usm;
}

void Judge(std::span<const uint8_t> datagram, int32_t msg_id) {
  UsmSecurity usm = Discovered();
  SnmpPacket answer;
  const int32_t sent[] = {msg_id};
  UsmSecurity::Reply r =
      usm.Unwrap(datagram, sent, std::chrono::steady_clock::now(), answer);
  if (r.verdict == UsmSecurity::Verdict::kAnswer &&
      (answer.PDUType != PduType::kGetResponse ||
       answer.Version != SnmpVersion::kV3)) {
    Broken("an answer that is no v3 Response");
  }
  if (r.verdict == UsmSecurity::Verdict::kFail && r.error.message().empty()) {
    Broken("a failure without a reason");
  }
}

// A message from the agent to the user around `scoped`: in clear, or as
// `encrypted` octets when given.
Bytes Signed(V3Message m) {
  m.usm.engine_id = kEngine;
  m.usm.engine_boots = 3;
  m.usm.engine_time = 1000;
  m.usm.user_name = "fuzz";
  m.usm.auth_params.assign(AuthParamLength(AuthProtocol::kSHA), 0);
  m.flags |= kFlagAuth;
  size_t offset = 0;
  Result<Bytes> bytes = EncodeV3Message(m, &offset);
  if (!bytes.ok()) return {};
  Sign(AuthProtocol::kSHA, Keys().auth, *bytes, offset);
  return std::move(*bytes);
}

}  // namespace
}  // namespace tallyjet::snmp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyjet::snmp;
  using tallyjet::Result;
  const std::span<const uint8_t> input(data, size);

  // 1. As it came.
  size_t offset = 0;
  Result<V3Message> m = DecodeV3Message(input, &offset);
  Judge(input, m.ok() ? static_cast<int32_t>(m->msg_id) : 1);

  // 2. As the sealed contents of a signed message.
  V3Message sealed;
  sealed.msg_id = 7;
  sealed.flags = kFlagPriv;
  Result<Bytes> cipher = Encrypt(PrivProtocol::kAES, Keys().priv, 3, 1000, 42,
                                 input, sealed.usm.priv_params);
  if (cipher.ok()) {
    sealed.encrypted = std::move(*cipher);
    const Bytes datagram = Signed(std::move(sealed));
    if (!datagram.empty()) Judge(datagram, 7);
  }

  // 3. What decoded, signed as if the agent had sent it.
  if (m.ok()) {
    const int32_t id = static_cast<int32_t>(m->msg_id);
    const Bytes datagram = Signed(std::move(*m));
    if (!datagram.empty()) Judge(datagram, id);
  }
  return 0;
}
