/*
 * Sets up the same request and response for two SNMP codecs, proves that they agree, then does one
 * decode or encode per call. The constructor loads the captures, builds both requests and runs its
 * checks; after that, Run sends each case to its own method. The reused packet and buffers are
 * members that those methods overwrite, so a call leaves its result behind for the next one to
 * replace. A failed decode or encode counts as 0, which no constructor check accepts.
 */
#include "codec_cases.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// net-snmp's headers must come in this order.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include "utils/snmp/ber.h"

namespace tallyjet::bench {
namespace {

constexpr char kResponseFile[] = "snmpsim_samsung_v2c_get5.response.bin";
constexpr char kRequestFile[] = "snmpsim_samsung_v2c_get5.request.bin";
// Set in both requests, since the byte comparison covers the id. A new capture needs its own id
// here, and its objects in the captured order below.
constexpr int32_t kRequestId = 0x189cc811;  // the captured request's id
constexpr const char* kObjects[] = {
    ".1.3.6.1.2.1.1.1.0",        ".1.3.6.1.2.1.25.3.2.1.3.1",
    ".1.3.6.1.2.1.25.3.2.1.5.1", ".1.3.6.1.2.1.25.3.5.1.1.1",
    ".1.3.6.1.2.1.25.3.5.1.2.1",
};
// Checked against the decoded response, not derived from kObjects, so the two must be changed
// together.
constexpr size_t kVariables = 5;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "codec cases: %s\n", why.c_str());
  std::abort();
}

// The directory is fixed at compile time, so the source tree must be present at run time. An empty
// file passes here and is caught by the constructor's comparisons.
snmp::Bytes ReadDatagram(const char* name) {
  const std::string path =
      std::string(TALLYJET_SOURCE_DIR) + "/testdata/datagrams/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return snmp::Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string_view CaseName(CodecCase c) {
  switch (c) {
    case CodecCase::kOurDecode:
      return "ours_decode";
    case CodecCase::kOurDecodeFresh:
      return "ours_decode_fresh";
    case CodecCase::kNetSnmpDecode:
      return "netsnmp_decode";
    case CodecCase::kOurEncode:
      return "ours_encode";
    case CodecCase::kOurEncodeFresh:
      return "ours_encode_fresh";
    case CodecCase::kNetSnmpEncode:
      return "netsnmp_encode";
  }
  return "";
}

// Searches by CaseName, so a case missing from kCodecCases can't be found by name.
std::optional<CodecCase> CaseByName(std::string_view name) {
  for (CodecCase c : kCodecCases) {
    if (CaseName(c) == name) return c;
  }
  return std::nullopt;
}

CodecCases::CodecCases()
    : response_(ReadDatagram(kResponseFile)),
      request_(ReadDatagram(kRequestFile)) {
  // Gives the copy its full size, which the memcpy in NetSnmpDecode relies on.
  response_copy_ = response_;

  // Ours: the request as the client builds it.
  our_request_.Version = snmp::SnmpVersion::kV2c;
  our_request_.Community = "public";
  our_request_.PDUType = snmp::PduType::kGetRequest;
  our_request_.RequestID = kRequestId;
  for (const char* oid : kObjects) {
    our_request_.Variables.push_back({oid, snmp::Asn1BER::kNull, {}});
  }

  // net-snmp: a session that only carries the version and community, and
  // the request as a net-snmp client holds it (parsed identifiers, Null
  // values). No configuration files, no MIBs: nothing here needs them.
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                         NETSNMP_DS_LIB_DISABLE_CONFIG_LOAD, 1);
  snmp_disable_log();
  session_ = static_cast<snmp_session*>(std::calloc(1, sizeof(snmp_session)));
  // Fills in defaults, so it must come before the version and community are set.
  snmp_sess_init(session_);
  session_->version = SNMP_VERSION_2c;
  // Static because the session keeps only the pointer, which must outlive the constructor.
  static char community[] = "public";
  session_->community = reinterpret_cast<u_char*>(community);
  session_->community_len = std::strlen(community);

  netsnmp_request_ = snmp_pdu_create(SNMP_MSG_GET);
  netsnmp_request_->version = SNMP_VERSION_2c;
  // snmp_pdu_create picks ids of its own; these replace them so that the bytes can match the
  // capture.
  netsnmp_request_->reqid = kRequestId;
  netsnmp_request_->msgid = kRequestId;
  for (const char* text : kObjects) {
    oid name[MAX_OID_LEN];
    // Capacity going in, length coming out, so it is reset for each object: ".1.3.6.1.2.1.1.1.0"
    // leaves 9.
    size_t name_len = MAX_OID_LEN;
    if (read_objid(text, name, &name_len) == 0)
      Fail(std::string("read_objid ") + text);
    snmp_add_null_var(netsnmp_request_, name, name_len);
  }
  netsnmp_buffer_size_ = 2048;
  // From malloc because snmp_build may reallocate it, updating both the pointer and the size.
  netsnmp_buffer_ =
      static_cast<unsigned char*>(std::malloc(netsnmp_buffer_size_));

  // Both encoders must give the captured request, and both decoders the
  // five variables, in every way they run.
  Result<snmp::Bytes> ours = snmp::EncodeMessage(our_request_);
  if (!ours.ok() || *ours != request_)
    Fail("our encoding differs from the captured request");
  // Run twice: the first call fills an empty buffer, the second shows that old contents don't leak
  // into the result.
  if (OurEncode() != request_.size() || our_buffer_ != request_ ||
      OurEncode() != request_.size() || our_buffer_ != request_) {
    Fail("our encoding into a reused buffer differs from the request");
  }
  size_t offset = 0;
  if (snmp_build(&netsnmp_buffer_, &netsnmp_buffer_size_, &offset, session_,
                 netsnmp_request_) != 0) {
    Fail("snmp_build failed");
  }
  // The message is built backwards from the buffer's end. With a size of 2048 and an offset of
  // 100, it starts at byte 1948.
  const unsigned char* built = netsnmp_buffer_ + netsnmp_buffer_size_ - offset;
  if (snmp::Bytes(built, built + offset) != request_) {
    Fail("net-snmp's encoding differs from the captured request");
  }
  if (OurDecodeFresh() != kVariables)
    Fail("our decoder did not read 5 variables");
  // Dereferenced below without a check, because OurDecodeFresh has just decoded the same bytes
  // successfully.
  const Result<snmp::SnmpPacket> fresh = snmp::DecodeMessage(response_);
  if (OurDecode() != kVariables || OurDecode() != kVariables ||
      our_response_ != *fresh) {
    Fail("our decoder reads differently into a reused packet");
  }
  if (NetSnmpDecode() != kVariables) Fail("net-snmp did not read 5 variables");
}

// The session was never opened, so a plain free is enough; its community is static and isn't
// freed.
CodecCases::~CodecCases() {
  snmp_free_pdu(netsnmp_request_);
  std::free(netsnmp_buffer_);
  std::free(session_);
}

size_t CodecCases::Run(CodecCase c) {
  switch (c) {
    case CodecCase::kOurDecode:
      return OurDecode();
    case CodecCase::kOurDecodeFresh:
      return OurDecodeFresh();
    case CodecCase::kNetSnmpDecode:
      return NetSnmpDecode();
    case CodecCase::kOurEncode:
      return OurEncode();
    case CodecCase::kOurEncodeFresh:
      return OurEncodeFresh();
    case CodecCase::kNetSnmpEncode:
      return NetSnmpEncode();
  }
  return 0;
}

size_t CodecCases::OurDecode() {
  return snmp::DecodeMessageInto(response_, our_response_).ok()
             ? our_response_.Variables.size()
             : 0;
}

size_t CodecCases::OurDecodeFresh() {
  Result<snmp::SnmpPacket> p = snmp::DecodeMessage(response_);
  return p.ok() ? p->Variables.size() : 0;
}

// What net-snmp does with a datagram it receives: a fresh PDU, the whole
// message parsed into it, the PDU freed.
size_t CodecCases::NetSnmpDecode() {
  // snmp_parse may write into the buffer; give it the same bytes each time.
  std::memcpy(response_copy_.data(), response_.data(), response_.size());
  // Zeroed so that snmp_free_pdu finds no stray pointers when parsing fails early.
  netsnmp_pdu* pdu =
      static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
  size_t n = 0;
  if (snmp_parse(nullptr, session_, pdu, response_copy_.data(),
                 response_copy_.size()) == 0) {
    for (netsnmp_variable_list* v = pdu->variables; v != nullptr;
         v = v->next_variable) {
      ++n;
    }
  }
  snmp_free_pdu(pdu);
  return n;
}

size_t CodecCases::OurEncode() {
  return snmp::EncodeMessageInto(our_request_, our_buffer_).ok()
             ? our_buffer_.size()
             : 0;
}

size_t CodecCases::OurEncodeFresh() {
  Result<snmp::Bytes> b = snmp::EncodeMessage(our_request_);
  return b.ok() ? b->size() : 0;
}

size_t CodecCases::NetSnmpEncode() {
  // Counts the bytes used from the buffer's end, so each call starts at 0; a value carried over
  // would put the new message in front of the old one and count both.
  size_t offset = 0;
  if (snmp_build(&netsnmp_buffer_, &netsnmp_buffer_size_, &offset, session_,
                 netsnmp_request_) != 0) {
    return 0;
  }
  return offset;
}

}  // namespace tallyjet::bench
