// ValidUtf8: a text made safe to hand to a reader that accepts only UTF-8.
//
// Device text (descriptions, serial numbers, supply names) arrives as raw
// octets in whatever encoding the firmware chose. Pure function; safe from
// any thread.
#ifndef TALLYJET_CONNECTOR_WEB_UTF8_H_
#define TALLYJET_CONNECTOR_WEB_UTF8_H_

#include <string>
#include <string_view>

namespace tallyjet::web {

// Returns `text` with every octet that does not belong to a well-formed UTF-8
// sequence replaced by U+FFFD (one replacement per maximal invalid prefix,
// as Unicode recommends). Overlong forms, surrogates (U+D800 to U+DFFF) and
// code points above U+10FFFF count as invalid. Valid text comes back as is.
std::string ValidUtf8(std::string_view text);

// Appends ValidUtf8(text) to `out`.
void AppendValidUtf8(std::string_view text, std::string& out);

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_UTF8_H_
