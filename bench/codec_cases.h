// CodecCases: the workloads of the codec benchmarks, over identical bytes:
// decoding a captured five-variable GetResponse (snmpsimd's answer for the
// five status objects) and encoding the five-object GetRequest (net-snmp's
// snmpget request, captured beside it), by our codec and by net-snmp's
// library.
//
// Ours runs two ways. "ours_decode" and "ours_encode" are what the UDP
// client does for every request: decode into the packet of the previous
// answer and encode into the buffer of the previous request, so that their
// capacity is reused. "ours_decode_fresh" and "ours_encode_fresh" build a
// new packet or buffer each time, as DecodeMessage and EncodeMessage do.
// net-snmp's cases are what its own client does: a fresh PDU parsed and
// freed per answer, and the request built into a buffer it keeps.
//
//   CodecCases cases;                       // loads and checks the bytes
//   for (...) benchmark::DoNotOptimize(cases.Run(CodecCase::kOurDecode));
//
// The constructor reads testdata/datagrams/, builds each library's request
// once, and checks that both encoders give the captured request byte for
// byte and that both decoders read five variables; it aborts with a message
// otherwise, so a benchmark never measures the wrong work. One thread.
#ifndef TALLYJET_BENCH_CODEC_CASES_H_
#define TALLYJET_BENCH_CODEC_CASES_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "utils/snmp/snmp_packet.h"

struct snmp_pdu;
struct snmp_session;

namespace tallyjet::bench {

enum class CodecCase {
  kOurDecode,
  kOurDecodeFresh,
  kNetSnmpDecode,
  kOurEncode,
  kOurEncodeFresh,
  kNetSnmpEncode,
};
inline constexpr CodecCase kCodecCases[] = {
    CodecCase::kOurDecode,      CodecCase::kOurDecodeFresh,
    CodecCase::kNetSnmpDecode,  CodecCase::kOurEncode,
    CodecCase::kOurEncodeFresh, CodecCase::kNetSnmpEncode};

// "ours_decode", "ours_decode_fresh", "netsnmp_decode", "ours_encode",
// "ours_encode_fresh", "netsnmp_encode".
std::string_view CaseName(CodecCase c);
std::optional<CodecCase> CaseByName(std::string_view name);

class CodecCases {
 public:
  CodecCases();
  ~CodecCases();
  CodecCases(const CodecCases&) = delete;
  CodecCases& operator=(const CodecCases&) = delete;

  // Does the case's work once. Returns the number of variables decoded or
  // bytes encoded, so that the work has a visible result.
  size_t Run(CodecCase c);

  size_t response_size() const { return response_.size(); }

 private:
  size_t OurDecode();
  size_t OurDecodeFresh();
  size_t NetSnmpDecode();
  size_t OurEncode();
  size_t OurEncodeFresh();
  size_t NetSnmpEncode();

  snmp::Bytes response_;
  snmp::Bytes request_;
  snmp::SnmpPacket our_request_;
  // Reused by OurDecode and OurEncode.
  snmp::SnmpPacket our_response_;
  snmp::Bytes our_buffer_;
  // net-snmp's parse works in place on a writable copy.
  snmp::Bytes response_copy_;
  snmp_session* session_ = nullptr;
  snmp_pdu* netsnmp_request_ = nullptr;
  unsigned char* netsnmp_buffer_ = nullptr;
  size_t netsnmp_buffer_size_ = 0;
};

}  // namespace tallyjet::bench

#endif  // TALLYJET_BENCH_CODEC_CASES_H_
