/*
 * Turns snmprec text into a sorted object list and answers lookups on it by binary search. Load
 * reads a whole file into memory and hands it to Parse, which trims each line, has ReadLine split
 * and check it, and collects the objects and the reasons for skipped lines. ReadLine takes the
 * identifier through ParseOid and FormatOid and leaves the value to ReadValue. Parse then sorts
 * and drops repeats; Find, Next and HasObjectUnder rely on that order and on no two identifiers
 * being equal.
 */
#include "testing/recording_agent/recording.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "utils/snmp/ber.h"

namespace tallyjet::testing {
namespace {

using snmp::Asn1BER;

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The whole of `text` as a number of type T in [lo, hi].
template <typename T>
std::optional<T> ReadNumber(std::string_view text, T lo, T hi) {
  T v{};
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  // Requiring p == end refuses trailing characters, such as "12a", and empty text fails in
  // from_chars. A number too large for T is also an error there, before the range is looked at.
  if (ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
  return v;
}

// Two digits make one octet, so "8000" gives 0x80 0x00. An odd length or a non-hex character is
// refused; empty text gives zero octets.
std::optional<snmp::Bytes> ReadHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  snmp::Bytes out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const char* first = text.data() + 2 * i;
    const auto [p, ec] = std::from_chars(first, first + 2, out[i], 16);
    // from_chars stops quietly at a bad second digit, as in "8g", so the end position is checked
    // as well as the error.
    if (ec != std::errc() || p != first + 2) return std::nullopt;
  }
  return out;
}

// True when `oid` can be written in BER: two or more sub-identifiers, the
// first at most 2, the second under 40 when the first is 0 or 1.
bool Encodable(const std::string& dotted) {
  snmp::Bytes scratch;
  // The encoder itself decides, so what is accepted here cannot differ from what it can write; the
  // octets are thrown away.
  return snmp::AppendOidContent(dotted, scratch);
}

// Fills `b` from VALUE for `tag` (with `hex` when the tag had the x suffix);
// false when the value does not fit the tag.
bool ReadValue(unsigned tag, bool hex, std::string_view value,
               snmp::SnmpPDU& b) {
  if (hex) {
    std::optional<snmp::Bytes> bytes = ReadHex(value);
    if (!bytes) return false;
    if (tag == 4) {
      b.Type = Asn1BER::kOctetString;
    } else if (tag == 64 && bytes->size() == 4) {
      b.Type = Asn1BER::kIPAddress;
    } else {
      return false;
    }
    b.Value = std::move(*bytes);
    return true;
  }
  switch (tag) {
    case 2: {
      // Parsed in 64 bits and then limited to 32, so 2147483647 is taken and 2147483648 refused.
      auto v = ReadNumber<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max());
      if (!v) return false;
      b.Type = Asn1BER::kInteger;
      b.Value = *v;
      return true;
    }
    case 4:
      b.Type = Asn1BER::kOctetString;
      b.Value = snmp::Bytes(value.begin(), value.end());
      return true;
    case 5:
      b.Type = Asn1BER::kNull;
      b.Value = snmp::NoValue{};
      return true;
    case 6: {
      Oid oid;
      if (!ParseOid(value, oid)) return false;
      // Stored in the form FormatOid writes, with a leading dot, whichever way the file spelled
      // it.
      std::string dotted = FormatOid(oid);
      if (!Encodable(dotted)) return false;
      b.Type = Asn1BER::kObjectIdentifier;
      b.Value = std::move(dotted);
      return true;
    }
    case 64: {
      uint8_t addr[4];
      // inet_pton needs a terminated string and the view has no terminator, hence the copy. It
      // returns 1 only for a valid address.
      if (inet_pton(AF_INET, std::string(value).c_str(), addr) != 1) {
        return false;
      }
      b.Type = Asn1BER::kIPAddress;
      b.Value = snmp::Bytes(addr, addr + 4);
      return true;
    }
    case 65:
    case 66: {
      auto v = ReadNumber<uint64_t>(value, 0, UINT32_MAX);
      if (!v) return false;
      b.Type = tag == 65 ? Asn1BER::kCounter32 : Asn1BER::kGauge32;
      b.Value = snmp::Uint{*v};
      return true;
    }
    case 67: {
      // TimeTicks has the same range as the two tags above but is held as a signed 64-bit number,
      // not as snmp::Uint.
      auto v = ReadNumber<int64_t>(value, 0, UINT32_MAX);
      if (!v) return false;
      b.Type = Asn1BER::kTimeTicks;
      b.Value = *v;
      return true;
    }
    case 70: {
      auto v = ReadNumber<uint64_t>(value, 0, UINT64_MAX);
      if (!v) return false;
      b.Type = Asn1BER::kCounter64;
      b.Value = snmp::Uint64{*v};
      return true;
    }
    default:
      return false;
  }
}

// Must list the same tags as the switch in ReadValue. It is asked first so that an unsupported tag
// is reported as such and not as a bad value.
bool KnownTag(unsigned tag) {
  switch (tag) {
    case 2:
    case 4:
    case 5:
    case 6:
    case 64:
    case 65:
    case 66:
    case 67:
    case 70:
      return true;
    default:
      return false;
  }
}

// Reads one trimmed, non-comment line into `out`; the reason when it
// cannot.
std::optional<std::string> ReadLine(std::string_view line,
                                    Recording::Object& out) {
  const size_t bar1 = line.find('|');
  // Only the first two bars separate fields; later ones belong to the value, so "1.3.6|4|a|b" has
  // the value "a|b".
  const size_t bar2 =
      bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
  if (bar2 == std::string_view::npos) {
    return std::string("not of the form OID|TAG|VALUE");
  }
  const std::string_view oid_text = line.substr(0, bar1);
  std::string_view tag_text = line.substr(bar1 + 1, bar2 - bar1 - 1);
  const std::string_view value = line.substr(bar2 + 1);

  if (!ParseOid(oid_text, out.oid)) {
    return fmt::format("bad object identifier \"{}\"", oid_text);
  }
  // Rebuilt from the parsed numbers, so that "1.3.6" and ".1.3.6" get the same name.
  out.binding.Name = FormatOid(out.oid);
  if (!Encodable(out.binding.Name)) {
    return fmt::format("bad object identifier \"{}\"", oid_text);
  }

  const bool hex = !tag_text.empty() && tag_text.back() == 'x';
  if (hex) tag_text.remove_suffix(1);
  const std::optional<unsigned> tag = ReadNumber<unsigned>(tag_text, 0, 255);
  // The x suffix is allowed only on 4 and 64; "2x" is an unknown tag.
  if (!tag || !KnownTag(*tag) || (hex && *tag != 4 && *tag != 64)) {
    // Quotes the tag from the line, since tag_text has lost its x by now.
    return fmt::format("unknown tag \"{}\"", line.substr(bar1 + 1,
                                                         bar2 - bar1 - 1));
  }
  if (!ReadValue(*tag, hex, value, out.binding)) {
    return fmt::format("bad value for tag {}: \"{}\"",
                       line.substr(bar1 + 1, bar2 - bar1 - 1), value);
  }
  return std::nullopt;
}

// Comparisons of an object with an identifier, for the binary searches.
bool ObjectBefore(const Recording::Object& a, const Oid& b) {
  return a.oid < b;
}
// std::upper_bound passes the identifier first and the element second, the reverse of
// std::lower_bound, so each needs its own function.
bool OidBefore(const Oid& a, const Recording::Object& b) { return a < b.oid; }

}  // namespace

Recording Recording::Parse(std::string_view text, std::vector<Issue>* issues) {
  std::vector<Issue> found;
  auto report = [&](int line, std::string message) {
    found.push_back({line, std::move(message)});
  };
  Recording rec;
  std::vector<int> line_of;  // each object's line, for duplicate reports
  int number = 0;
  while (!text.empty()) {
    // Counted before blank lines and comments are skipped, so that reported numbers match the
    // file.
    ++number;
    const size_t eol = text.find('\n');
    const std::string_view raw = text.substr(0, eol);
    // Without a final newline the rest of the text is the last line; removing all of it ends the
    // loop.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    Object object;
    if (std::optional<std::string> why = ReadLine(line, object)) {
      report(number, std::move(*why));
      continue;
    }
    // objects_ and line_of grow together: one index means the same object in both until the sorted
    // list replaces objects_.
    rec.objects_.push_back(std::move(object));
    line_of.push_back(number);
  }

  // Sort by OID, keeping file order among equal ones, so that the first
  // line of a repeated OID is the one kept.
  std::vector<size_t> order(rec.objects_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices and leaves the objects in place, so that line_of still matches them.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return rec.objects_[a].oid < rec.objects_[b].oid;
  });
  std::vector<Object> sorted;
  sorted.reserve(order.size());
  for (size_t i : order) {
    if (!sorted.empty() && sorted.back().oid == rec.objects_[i].oid) {
      report(line_of[i],
           fmt::format("duplicate object identifier {}, the first line is kept",
                       rec.objects_[i].binding.Name));
      continue;
    }
    sorted.push_back(std::move(rec.objects_[i]));
  }
  // Duplicates were added after all the unreadable lines and in OID order; this puts the reports
  // back in line order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Issue& a, const Issue& b) { return a.line < b.line; });
  if (issues != nullptr) {
    for (Issue& i : found) issues->push_back(std::move(i));
  }
  rec.objects_ = std::move(sorted);
  return rec;
}

Result<Recording> Recording::Load(const std::string& path,
                                  std::vector<Issue>* issues) {
  auto fail = [&](int err) {
    return Error(fmt::format("cannot read {}: {}", path, std::strerror(err)));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, as close may change errno.
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return Parse(text, issues);
}

const Recording::Object* Recording::Find(const Oid& oid) const {
  // Finds the first object not before the identifier, which may be a later one, hence the equality
  // test.
  auto it = std::lower_bound(objects_.begin(), objects_.end(), oid, ObjectBefore);
  return it != objects_.end() && it->oid == oid ? &*it : nullptr;
}

const Recording::Object* Recording::Next(const Oid& oid) const {
  // The identifier need not exist: with objects .1.3.5 and .1.3.8, both .1.3.5 and .1.3.6 lead to
  // .1.3.8.
  auto it = std::upper_bound(objects_.begin(), objects_.end(), oid, OidBefore);
  return it != objects_.end() ? &*it : nullptr;
}

bool Recording::HasObjectUnder(const Oid& prefix) const {
  // Whatever lies under the prefix sorts directly after it, so testing the first object not before
  // the prefix is enough.
  auto it =
      std::lower_bound(objects_.begin(), objects_.end(), prefix, ObjectBefore);
  return it != objects_.end() && HasPrefix(it->oid, prefix);
}

}  // namespace tallyjet::testing
