/*
 * Parses an information item into an ObjectReference and later renders the fetched variable as
 * text. A bare identifier is tried first and text with a brace goes to the general reference
 * parser, so both spellings end in the same structure. Rendering looks up the identifier as
 * parsing left it, so the readings must be keyed by that form.
 */
#include "connector/readout/info_item.h"

#include <fmt/format.h>

#include "connector/readout/variable_value.h"
#include "utils/builtin_pattern.h"
#include "utils/quote.h"

namespace tallyjet::readout {

namespace {

const RE2& BareIdentifier() {
  // Digits and dots match in any arrangement, so ".1..3" passes here and is refused by
  // NormalizeOid with the more exact error.
  static const RE2& re = CompileBuiltinPattern(R"re(\s*([\d.]+)\s*)re");
  return re;
}

}  // namespace

Result<ObjectReference> ParseInfoItem(std::string_view text) {
  if (text.size() > kMaxExpressionLength) {
    return Error(fmt::format("information item longer than {} characters",
                             kMaxExpressionLength));
  }
  std::string oid;
  if (RE2::FullMatch(text, BareIdentifier(), &oid)) {
    std::optional<std::string> dotted = NormalizeOid(oid);
    if (!dotted)
      return Error(fmt::format("malformed object identifier '{}'", oid));
    ObjectReference item;
    item.oid = std::move(*dotted);
    return item;
  }
  if (text.find('{') == std::string_view::npos)
    return Error(fmt::format("malformed information item {}", Quote(text)));
  Result<ObjectReference> item = ParseObjectReference(text);
  if (!item.ok()) return item;
  if (item->conversion == Conversion::kFloat)
    return Error("conversion 'float' does not apply to information items");
  return item;
}

Result<std::string> RenderInfo(const ObjectReference& item,
                               const Readings& readings) {
  Result<const snmp::SnmpPDU*> pdu = readings.Object(item.oid);
  std::optional<std::string> text;
  std::string reason;
  if (pdu.ok()) {
    text = TextOf(**pdu);
    if (!text) reason = NoValueReason((*pdu)->Type);
  } else {
    reason = pdu.error().message();
  }
  if (!text) {
    // The default stands in for a failed request as well as for a variable without a value.
    if (item.fallback) return std::to_string(*item.fallback);
    return Error(fmt::format("missing {{{}}}: {}", item.oid, reason));
  }
  if (item.conversion == Conversion::kSplit) {
    // Without a ";" find gives npos and substr keeps the whole text.
    return CleanText(std::string_view(*text).substr(0, text->find(';')));
  }
  return *text;
}

}  // namespace tallyjet::readout
