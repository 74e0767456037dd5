// Fuzzes the recording agent's request path with arbitrary datagrams: decode
// as the agent does, then answer from a small recording with a response
// limit taken from the input's first two bytes.
//
// Beyond "no crash" (the sanitizers' part), each answer must fit the limit,
// decode, and be a GetResponse with the request's version, community and
// request id.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "testing/recording_agent/recording.h"
#include "testing/recording_agent/responder.h"
#include "utils/snmp/ber.h"

namespace tallyjet::testing {
namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

const Recording& Fixture() {
  static const Recording rec = Recording::Parse(
      "1.3.6.1.2.1.1.1.0|4|Printer\n"
      "1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.2435.2.3.9.1\n"
      "1.3.6.1.2.1.1.3.0|67|100\n"
      "1.3.6.1.2.1.2.2.1.10.1|65|7\n"
      "1.3.6.1.2.1.4.20.1.1.10.0.0.1|64|10.0.0.1\n"
      "1.3.6.1.2.1.25.3.2.1.5.1|2|-3\n"
      "1.3.6.1.2.1.31.1.1.1.6.1|70|9\n"
      "1.3.6.1.2.1.43.5.1.1.17.1|4x|00ff\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.1|66|50\n"
      "1.3.6.1.4.1.99.1.0|5|\n",
      nullptr);
  return rec;
}

}  // namespace
}  // namespace tallyjet::testing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyjet;
  using namespace tallyjet::testing;
  if (size < 2) return 0;
  AgentOptions options;
  options.max_response = 64 + (size_t{data[0]} << 8 | data[1]);
  const std::span<const uint8_t> datagram(data + 2, size - 2);
  Result<snmp::SnmpPacket> request = snmp::DecodeMessage(datagram);
  if (!request.ok()) return 0;
  Responder responder(options);
  snmp::Bytes out;
  if (!responder.Respond(Fixture(), *request, out)) return 0;
  if (out.size() > options.max_response) Broken("answer over the limit");
  Result<snmp::SnmpPacket> answer = snmp::DecodeMessage(out);
  if (!answer.ok()) Broken("answer does not decode");
  if (answer->PDUType != snmp::PduType::kGetResponse ||
      answer->Version != request->Version ||
      answer->Community != request->Community ||
      answer->RequestID != request->RequestID) {
    Broken("answer does not match its request");
  }
  return 0;
}
