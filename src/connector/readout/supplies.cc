#include "connector/readout/supplies.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <map>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "connector/readout/variable_value.h"
#include "connector/snmpcollector/devices/supply_vocabulary.h"
#include "utils/round.h"

namespace tallyjet::readout {
namespace {

namespace devices = snmpcollector::devices;

enum Column : size_t {
  kColorantIndex,
  kClass,
  kType,
  kDescription,
  kMaxCapacity,
  kLevel,
  kColorantValue,
  kColumns,
};

const char* const kColumnOids[kColumns] = {
    ".1.3.6.1.2.1.43.11.1.1.3", ".1.3.6.1.2.1.43.11.1.1.4",
    ".1.3.6.1.2.1.43.11.1.1.5", ".1.3.6.1.2.1.43.11.1.1.6",
    ".1.3.6.1.2.1.43.11.1.1.8", ".1.3.6.1.2.1.43.11.1.1.9",
    ".1.3.6.1.2.1.43.12.1.1.4",
};

// Supply types that hold a colorant: toner 3, ink 5, inkCartridge 6,
// inkRibbon 7, developer 10, tonerCartridge 21.
bool CarriesColorant(int64_t type) {
  return type == 3 || type == 5 || type == 6 || type == 7 || type == 10 ||
         type == 21;
}

// The cells of one supply row, by Column; null where the agent gave none.
// They point into the walked columns, which outlive the build.
using RowCells = std::array<const snmp::SnmpPDU*, kColumns>;

std::optional<int64_t> IntegerOf(const RowCells& row, size_t column) {
  if (row[column] == nullptr) return std::nullopt;
  VariableNumber n = NumberOf(*row[column], false);
  if (n.kind != VariableNumber::Kind::kNumber) return std::nullopt;
  return n.number.integer;
}

std::string TextIn(const RowCells& row, size_t column) {
  if (row[column] == nullptr) return "";
  return TextOf(*row[column]).value_or("");
}

// The last sub-identifier of an instance suffix: "1.3" -> 3.
int LastIndex(std::string_view suffix) {
  const size_t dot = suffix.rfind('.');
  const std::string_view last =
      dot == std::string_view::npos ? suffix : suffix.substr(dot + 1);
  long long n = 0;
  if (std::from_chars(last.data(), last.data() + last.size(), n).ec !=
      std::errc()) {
    return 0;
  }
  return n > 0 && n <= INT32_MAX ? static_cast<int>(n) : 0;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string ColorOfLetter(const std::string& letter) {
  if (letter == "K") return "black";
  if (letter == "C") return "cyan";
  if (letter == "M") return "magenta";
  if (letter == "Y") return "yellow";
  return "";
}

// The colorant a supply's description names: a colour word ("Cyan Toner"),
// or, for a supply that carries a colorant, a colour letter at the end, just
// before the last word or at the start ("Toner TK-5230K"); "" for none.
std::string ColorantInDescription(const std::string& description,
                                  bool carries_colorant) {
  if (std::string word;
      RE2::PartialMatch(description, devices::ColorWordPattern(), &word)) {
    return Lower(word);
  }
  std::string letter;
  if (carries_colorant &&
      (RE2::PartialMatch(description, devices::ColorantAtEndPattern(),
                         &letter) ||
       RE2::PartialMatch(description, devices::ColorantBeforeLastPattern(),
                         &letter) ||
       RE2::PartialMatch(description, devices::ColorantAtStartPattern(),
                         &letter))) {
    return ColorOfLetter(letter);
  }
  return "";
}

// ColorantInDescription, remembered: a fleet's supplies share a few hundred
// descriptions, read again at every probe, and the patterns cost more than
// the rest of a supply's record. Per thread, so that callers on several
// threads share nothing. At most kRemembered descriptions of at most
// kLongest bytes are kept (forgotten all at once when full), so that
// devices with long or ever new descriptions cost a few hundred KiB at
// most and no more time than the patterns did.
std::string RememberedColorant(const std::string& description,
                               bool carries_colorant) {
  constexpr size_t kRemembered = 1024;
  constexpr size_t kLongest = 128;
  if (description.size() > kLongest) {
    return ColorantInDescription(description, carries_colorant);
  }
  thread_local std::unordered_map<std::string, std::string> found[2];
  auto& mine = found[carries_colorant ? 1 : 0];
  if (auto it = mine.find(description); it != mine.end()) return it->second;
  if (mine.size() >= kRemembered) mine.clear();
  return mine
      .emplace(description,
               ColorantInDescription(description, carries_colorant))
      .first->second;
}

}  // namespace

std::vector<std::string> SupplyColumns() {
  return std::vector<std::string>(std::begin(kColumnOids),
                                  std::end(kColumnOids));
}

std::vector<devices::Supply> BuildSupplies(const WalkedColumns& walked,
                                           size_t first) {
  // Colorant values by colorant index (the last part of their suffix);
  // rows of the supply table by their full suffix.
  std::map<int, std::string> colorants;
  std::vector<std::pair<std::string_view, RowCells>> rows;
  for (const auto& [suffix, cells] : walked) {
    RowCells mine{};
    for (const auto& [column, pdu] : cells) {
      if (column >= first && column < first + kColumns) {
        mine[column - first] = &pdu;
      }
    }
    if (const snmp::SnmpPDU* v = mine[kColorantValue]; v != nullptr) {
      colorants[LastIndex(suffix)] = Lower(TextOf(*v).value_or(""));
      mine[kColorantValue] = nullptr;
    }
    if (std::any_of(mine.begin(), mine.end(),
                    [](const snmp::SnmpPDU* p) { return p != nullptr; })) {
      rows.emplace_back(suffix, mine);
    }
  }

  std::vector<devices::Supply> out;
  out.reserve(rows.size());
  for (const auto& [suffix, row] : rows) {
    devices::Supply s;
    s.oidSupplyIndex = LastIndex(suffix);
    const int64_t colorant_index = IntegerOf(row, kColorantIndex).value_or(0);
    s.oidColorantIndex = colorant_index > 0 && colorant_index <= INT32_MAX
                             ? static_cast<int>(colorant_index)
                             : 0;
    const int64_t type = IntegerOf(row, kType).value_or(0);
    auto t = devices::supplyTypes().find(static_cast<int>(type));
    s.Type = type >= 1 && t != devices::supplyTypes().end() ? t->second
                                                            : "unknown";
    const int64_t klass = IntegerOf(row, kClass).value_or(0);
    auto k = devices::supplyClasses().find(static_cast<int>(klass));
    s.Class = klass >= 1 && k != devices::supplyClasses().end() ? k->second
                                                                : "other";
    s.Description = TextIn(row, kDescription);
    s.Capacity = IntegerOf(row, kMaxCapacity).value_or(0);
    s.Level = IntegerOf(row, kLevel).value_or(0);

    if (auto c = colorants.find(s.oidColorantIndex);
        s.oidColorantIndex != 0 && c != colorants.end() && !c->second.empty()) {
      s.Colorant = c->second;
    } else {
      s.Colorant = RememberedColorant(s.Description, CarriesColorant(type));
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<int> SupplyPercent(const devices::Supply& s) {
  if (s.Level < 0 || s.Capacity <= 0) return std::nullopt;
  const double p = RoundHalfAway(static_cast<double>(s.Level) * 100.0 /
                              static_cast<double>(s.Capacity));
  return static_cast<int>(std::min(p, 100.0));
}

}  // namespace tallyjet::readout
