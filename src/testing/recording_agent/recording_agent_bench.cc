// How fast the recording agent answers: the request handler alone (decoded
// request in, encoded response out), the SNMPv3 handler alone (a signed and
// sealed datagram in, its sealed answer out), and the running program over
// loopback UDP on 127.0.0.49, one request in flight or a window of 32.
//
//   build/src/testing/recording_agent/recording_agent_bench
//
// items_per_second is requests answered per second.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "testing/recording_agent/agent_user.h"
#include "testing/recording_agent/recording.h"
#include "testing/recording_agent/recording_agent.h"
#include "testing/recording_agent/responder.h"
#include "testing/recording_agent/usm_agent.h"
#include "utils/snmp/ber.h"
#include "utils/snmp/usm_security.h"

namespace tallyjet::testing {
namespace {

using snmp::Asn1BER;
using snmp::PduType;

const std::string kRecording =
    std::string(TALLYJET_SOURCE_DIR) +
    "/testdata/printers/fujifilm_apeos-c7580.snmprec";

snmp::SnmpPacket Request(PduType type, std::vector<std::string> names,
                         int64_t max_repetitions = 0) {
  snmp::SnmpPacket p;
  p.Community = "public";
  p.PDUType = type;
  p.RequestID = 1;
  p.ErrorIndex = max_repetitions;
  for (std::string& n : names) {
    p.Variables.push_back({std::move(n), Asn1BER::kNull, snmp::NoValue{}});
  }
  return p;
}

void RespondTo(benchmark::State& state, const snmp::SnmpPacket& request) {
  Result<Recording> rec = Recording::Load(kRecording, nullptr);
  if (!rec.ok()) {
    state.SkipWithError(rec.error().message().c_str());
    return;
  }
  Responder responder{AgentOptions{}};
  snmp::Bytes out;
  for (auto _ : state) {
    if (!responder.Respond(*rec, request, out)) {
      state.SkipWithError("no answer");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RespondGet(benchmark::State& state) {
  RespondTo(state, Request(PduType::kGetRequest,
                           {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0",
                            ".1.3.6.1.2.1.43.11.1.1.9.1.1"}));
}
BENCHMARK(BM_RespondGet);

void BM_RespondGetNext(benchmark::State& state) {
  RespondTo(state,
            Request(PduType::kGetNextRequest, {".1.3.6.1.2.1.43.11.1.1.9"}));
}
BENCHMARK(BM_RespondGetNext);

void BM_RespondGetBulk25(benchmark::State& state) {
  RespondTo(state,
            Request(PduType::kGetBulkRequest, {".1.3.6.1.2.1.43.11.1.1"}, 25));
}
BENCHMARK(BM_RespondGetBulk25);

// The Get of BM_RespondGet as an authPriv user (SHA, AES) of a v3 agent:
// the digest checked, the scopedPDU decrypted, the answer sealed and signed.
void BM_UsmRespondAuthPrivGet(benchmark::State& state) {
  Result<Recording> rec = Recording::Load(kRecording, nullptr);
  auto user = ParseAgentUser("ops:SHA:bench-auth:AES:bench-priv");
  if (!rec.ok() || !user.ok()) {
    state.SkipWithError("no recording or user");
    return;
  }
  const snmp::Bytes engine = *EngineIdFor("127.0.9.1");
  // The request as our client sends it to an engine it knows.
  snmp::UsmSecurity client(*user);
  const auto now = std::chrono::steady_clock::now();
  client.Remember({engine, 1, 0, now, (*user)->Localize(engine)});
  snmp::Bytes datagram;
  const Result<void> wrapped = client.Wrap(
      Request(PduType::kGetRequest, {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0",
                                     ".1.3.6.1.2.1.43.11.1.1.9.1.1"}),
      1, now, datagram);
  if (!wrapped.ok()) {
    state.SkipWithError(wrapped.error().message().c_str());
    return;
  }

  Responder responder{AgentOptions{}};
  UsmAgentOptions options;
  options.users.push_back(std::move(*user));
  UsmAgent agent(std::move(options), {engine}, responder, SystemClock());
  snmp::Bytes out;
  for (auto _ : state) {
    if (!agent.Respond(0, *rec, datagram, out)) {
      state.SkipWithError("no answer");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UsmRespondAuthPrivGet);

// v2c Gets of sysDescr to the running program; state.range(0) requests are
// sent before the answers are read.
void BM_AgentGetOverUdp(benchmark::State& state) {
  auto agent = RecordingAgent::Start({{"127.0.0.49", kRecording}});
  if (!agent.ok()) {
    state.SkipWithError(agent.error().message().c_str());
    return;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(161);
  inet_pton(AF_INET, "127.0.0.49", &addr.sin_addr);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const snmp::Bytes request = *snmp::EncodeMessage(
      Request(PduType::kGetRequest, {".1.3.6.1.2.1.1.1.0"}));
  const int window = static_cast<int>(state.range(0));
  std::vector<uint8_t> buf(65536);
  int64_t answered = 0;
  for (auto _ : state) {
    for (int i = 0; i < window; ++i) {
      (void)::send(fd, request.data(), request.size(), 0);
    }
    for (int i = 0; i < window; ++i) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 1000) != 1) break;  // a lost answer
      if (::recv(fd, buf.data(), buf.size(), 0) > 0) ++answered;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(answered);
}
BENCHMARK(BM_AgentGetOverUdp)->Arg(1)->Arg(32)->UseRealTime();

}  // namespace
}  // namespace tallyjet::testing

BENCHMARK_MAIN();
