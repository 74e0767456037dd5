/*
 * Turns a decoded request into an encoded GetResponse in stages. Respond filters on community and
 * version, Answer resets the shared response_ packet and picks a fill method by PDU type, and
 * EncodeFitting encodes the result, trimming it or replacing it with tooBig when it is over the
 * limit. A fill method that returns false has met a v1 miss and has already set ErrorIndex, so
 * Answer only adds the status and the echoed variables. The scratch members are overwritten by
 * each request, which is why one Responder cannot serve two threads at once.
 */
#include "testing/recording_agent/responder.h"

#include <algorithm>
#include <variant>

#include "utils/snmp/ber.h"

namespace tallyjet::testing {
namespace {

using snmp::Asn1BER;
using snmp::PduType;
using snmp::SnmpPDU;
using snmp::SnmpVersion;

using snmp::kNoSuchName;
using snmp::kTooBig;

// The fewest octets a binding can take in a message: its sequence header,
// the name's header and one content octet, the value's header, and the
// value's octets when it carries some. Bounds how many bindings a GetBulk
// response can hold, so that a huge max-repetitions costs no more than a
// full response.
size_t MinBindingSize(const SnmpPDU& b) {
  // Two octets for each of the three headers plus one octet of name make 7, so a 4-byte string
  // counts as 11. It has to stay a lower bound: an overestimate would end a GetBulk early and lose
  // bindings that fit.
  size_t n = 7;
  if (const auto* bytes = std::get_if<snmp::Bytes>(&b.Value)) {
    n += bytes->size();
  }
  return n;
}

// The object a v1 manager may see: v1 has no Counter64.
bool VisibleIn(SnmpVersion version, const Recording::Object& o) {
  return version != SnmpVersion::kV1 ||
         o.binding.Type != Asn1BER::kCounter64;
}

// The first object after `oid` that `version` may see; nullptr at the end.
const Recording::Object* NextVisible(const Recording& recording,
                                     SnmpVersion version, const Oid& oid) {
  // Each skip restarts from the hidden object's own identifier, so a run of several Counter64
  // objects is passed over in one call.
  const Recording::Object* o = recording.Next(oid);
  while (o != nullptr && !VisibleIn(version, *o)) o = recording.Next(o->oid);
  return o;
}

SnmpPDU Exception(const std::string& name, Asn1BER type) {
  return SnmpPDU{name, type, snmp::NoValue{}};
}

}  // namespace

Responder::Responder(AgentOptions options)
    : options_(std::move(options)),
      encode_message_([](const snmp::SnmpPacket& response, snmp::Bytes& out) {
        return snmp::EncodeMessageInto(response, out).ok();
      }) {}

bool Responder::Respond(const Recording& recording,
                        const snmp::SnmpPacket& request, snmp::Bytes& out) {
  if (request.Community != options_.community) return false;
  if (options_.v1_only && request.Version != SnmpVersion::kV1) return false;
  return Answer(recording, request, options_.max_response, encode_message_,
                out);
}

bool Responder::Answer(const Recording& recording,
                       const snmp::SnmpPacket& request, size_t max_response,
                       const Encoder& encode, snmp::Bytes& out) {
  // response_ still holds the previous answer, so its fields are set again before any fill method
  // appends to Variables.
  response_.Version = request.Version;
  response_.Community = request.Community;
  response_.PDUType = PduType::kGetResponse;
  response_.RequestID = request.RequestID;
  response_.ErrorStatus = 0;
  response_.ErrorIndex = 0;
  response_.Variables.clear();
  bool found = true;
  switch (request.PDUType) {
    case PduType::kGetRequest:
      found = AnswerGet(recording, request);
      break;
    case PduType::kGetNextRequest:
      found = AnswerGetNext(recording, request);
      break;
    case PduType::kGetBulkRequest:
      if (request.Version == SnmpVersion::kV1) return false;
      AnswerGetBulk(recording, request, max_response);
      break;
    default:
      return false;
  }
  if (!found) {
    // v1: the request's variables back, with the first miss's position.
    response_.ErrorStatus = kNoSuchName;
    // Replaces the bindings gathered before the miss: with the second of three variables missing,
    // the value already found for the first is discarded.
    response_.Variables = request.Variables;
  }
  return EncodeFitting(request, max_response, encode, out);
}

bool Responder::AnswerGet(const Recording& recording,
                          const snmp::SnmpPacket& request) {
  const bool v1 = request.Version == SnmpVersion::kV1;
  for (size_t i = 0; i < request.Variables.size(); ++i) {
    const std::string& name = request.Variables[i].Name;
    const Recording::Object* o =
        ParseOid(name, oid_) ? recording.Find(oid_) : nullptr;
    if (o != nullptr && VisibleIn(request.Version, *o)) {
      response_.Variables.push_back(o->binding);
      continue;
    }
    if (v1) {
      response_.ErrorIndex = static_cast<int64_t>(i + 1);
      return false;
    }
    bool instance = false;
    // oid_ is scratch and is parsed again for the next variable, so it can be cut to the parent in
    // place. An identifier of one arc has no parent to look under and stays noSuchObject.
    if (oid_.size() > 1) {
      oid_.pop_back();
      instance = recording.HasObjectUnder(oid_);
    }
    response_.Variables.push_back(Exception(
        name, instance ? Asn1BER::kNoSuchInstance : Asn1BER::kNoSuchObject));
  }
  return true;
}

bool Responder::AnswerGetNext(const Recording& recording,
                              const snmp::SnmpPacket& request) {
  for (size_t i = 0; i < request.Variables.size(); ++i) {
    const std::string& name = request.Variables[i].Name;
    const Recording::Object* o =
        ParseOid(name, oid_) ? NextVisible(recording, request.Version, oid_)
                             : nullptr;
    if (o != nullptr) {
      // The binding carries the successor's own name, not the requested one, so a manager can walk
      // on from it.
      response_.Variables.push_back(o->binding);
      continue;
    }
    if (request.Version == SnmpVersion::kV1) {
      response_.ErrorIndex = static_cast<int64_t>(i + 1);
      return false;
    }
    response_.Variables.push_back(Exception(name, Asn1BER::kEndOfMibView));
  }
  return true;
}

void Responder::AnswerGetBulk(const Recording& recording,
                              const snmp::SnmpPacket& request,
                              size_t max_response) {
  const size_t count = request.Variables.size();
  // A GetBulk request carries non-repeaters and max-repetitions in the places of error-status and
  // error-index. With two variables, -3 becomes 0 and 5 becomes 2, so the subtraction that gives
  // the repeaters cannot wrap.
  const size_t non_repeaters = static_cast<size_t>(
      std::clamp<int64_t>(request.ErrorStatus, 0, static_cast<int64_t>(count)));
  const int64_t max_repetitions = std::max<int64_t>(request.ErrorIndex, 0);
  size_t budget = 0;  // the least the bindings so far take
  auto add = [&](SnmpPDU b) {
    budget += MinBindingSize(b);
    response_.Variables.push_back(std::move(b));
  };
  // Next serves here without the visibility filter because Answer turns v1 away before this point.
  for (size_t i = 0; i < non_repeaters; ++i) {
    const std::string& name = request.Variables[i].Name;
    const Recording::Object* o =
        ParseOid(name, oid_) ? recording.Next(oid_) : nullptr;
    add(o != nullptr ? o->binding : Exception(name, Asn1BER::kEndOfMibView));
  }
  // Each repeating column continues from its last object; a column past the
  // end is marked by a null object.
  const size_t repeaters = count - non_repeaters;
  std::vector<const Recording::Object*> at(repeaters, nullptr);
  columns_.resize(repeaters);
  // This flag is what ends a column. at[j] keeps the last object found, so that endOfMibView can
  // repeat its name, and is null only until the column's first hit.
  std::vector<bool> ended(repeaters, false);
  for (size_t j = 0; j < repeaters; ++j) {
    ended[j] = !ParseOid(request.Variables[non_repeaters + j].Name,
                         columns_[j]);
  }
  for (int64_t round = 0; round < max_repetitions && repeaters > 0; ++round) {
    bool all_ended = true;
    for (size_t j = 0; j < repeaters; ++j) {
      const Recording::Object* o =
          ended[j] ? nullptr : recording.Next(at[j] ? at[j]->oid : columns_[j]);
      if (o == nullptr) {
        ended[j] = true;
        add(Exception(at[j] ? at[j]->binding.Name
                            : request.Variables[non_repeaters + j].Name,
                      Asn1BER::kEndOfMibView));
      } else {
        at[j] = o;
        all_ended = false;
        add(o->binding);
      }
      // Even at their smallest the bindings are now over the limit, so later ones could not
      // survive the cut in EncodeFitting. With a limit of 484 and bindings counted at 11 each,
      // this stops after the 45th (495).
      if (budget > max_response) return;
    }
    if (all_ended) return;
  }
}

bool Responder::EncodeFitting(const snmp::SnmpPacket& request,
                              size_t max_response, const Encoder& encode,
                              snmp::Bytes& out) {
  if (!encode(response_, out)) return false;
  if (out.size() <= max_response) return true;
  if (request.PDUType == PduType::kGetBulkRequest &&
      response_.ErrorStatus == 0) {
    // The most leading bindings that fit: fits(lo) and !fits(hi).
    bulk_ = std::move(response_.Variables);
    // Zero bindings is taken as fitting without a try, and the full count has just failed. With 10
    // bindings of which 6 fit, mid goes 5, 7, 6 and the loop ends with lo 6 and hi 7.
    size_t lo = 0;
    size_t hi = bulk_.size();
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      response_.Variables.assign(bulk_.begin(), bulk_.begin() + mid);
      if (!encode(response_, out)) return false;
      (out.size() <= max_response ? lo : hi) = mid;
    }
    if (lo > 0) {
      // The last size tried may be one that did not fit, so the chosen prefix is built and encoded
      // again.
      response_.Variables.assign(bulk_.begin(), bulk_.begin() + lo);
      return encode(response_, out);
    }
  }
  // v2c answers tooBig with no bindings at all; v1 with the request's own.
  response_.ErrorStatus = kTooBig;
  // A v1 miss may have left its position here.
  response_.ErrorIndex = 0;
  if (request.Version == snmp::SnmpVersion::kV1) {
    response_.Variables = request.Variables;
  } else {
    response_.Variables.clear();
  }
  return encode(response_, out) && out.size() <= max_response;
}

}  // namespace tallyjet::testing
