/*
 * Turns a finished Readout into one line of JSON or into aligned text for a terminal. ReadoutJson
 * adds keys in the order they are to appear and leaves bad bytes to the final dump, while
 * ReadoutText builds its output section by section, passing device text through Safe before
 * padding it into columns. Both only read the record, and sections of the text without entries are
 * left out together with their headings.
 */
#include "connector/readout/readout_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyjet::readout {
namespace {

using Json = nlohmann::ordered_json;

const char* VersionName(snmp::SnmpVersion v) {
  switch (v) {
    case snmp::SnmpVersion::kV1:
      return "v1";
    case snmp::SnmpVersion::kV2c:
      return "v2c";
    case snmp::SnmpVersion::kV3:
      return "v3";
  }
  return "?";
}

// Device text for a terminal: printable ASCII kept, every other byte "?".
std::string Safe(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e) c = '?';
  }
  return out;
}

// The share is rounded down: 47 gives 47 * 20 / 100 = 9 marks and 11 dots, and only 100 or more
// fills the bar. Clamping keeps both lengths from going negative, which the cast to size_t would
// turn into huge strings.
std::string Bar(int percent) {
  const int width = 20;
  const int full = std::clamp(percent, 0, 100) * width / 100;
  return "[" + std::string(static_cast<size_t>(full), '#') +
         std::string(static_cast<size_t>(width - full), '.') + "]";
}

// In the Printer MIB these negative levels are codes, not amounts. Any other value, 0 included, is
// shown as the number it is.
std::string LevelText(int64_t level) {
  switch (level) {
    case -1:
      return "no limit";
    case -2:
      return "unknown";
    case -3:
      return "some remaining";
    default:
      return std::to_string(level);
  }
}

// The counters whose from_defaults is `from_defaults` as a table under its
// column names; nothing when there are none.
std::string CountersTable(const std::vector<CounterReading>& counters,
                          bool from_defaults) {
  std::string out;
  for (const CounterReading& k : counters) {
    if (k.from_defaults != from_defaults) continue;
    // The heading is written with the first matching counter, so an empty result tells the caller
    // that there is no table to introduce.
    if (out.empty()) {
      out = fmt::format("{:<12} {:<40} {:<7} {:>14}\n", "GROUP", "COUNTER",
                        "UNIT", "VALUE");
    }
    out += fmt::format("{:<12} {:<40} {:<7} {:>14}\n", GroupName(k.group),
                       Safe(k.name), k.unit, k.value);
  }
  return out;
}

}  // namespace

std::string ReadoutJson(const Readout& r) {
  // The ordered JSON type keeps keys as inserted, so the order of the assignments below is the
  // order in the output.
  Json j;
  j["target"] = r.target;
  j["address"] = r.address;
  j["snmpVersion"] = VersionName(r.version);
  if (r.version == snmp::SnmpVersion::kV3) {
    j["user"] = r.user;
    j["securityLevel"] = r.security_level;
  }
  j["sysDescr"] = r.sys_descr;
  j["hrDeviceDescr"] = r.hr_device_descr;
  j["definition"] = r.definition;
  // The status is built in the plain JSON type, which sorts its keys, and then passes through text
  // to become a value of the ordered type.
  nlohmann::json status;
  snmpcollector::to_json(status, r.status);
  j["status"] = Json::parse(status.dump());
  Json info = Json::object();
  for (const auto& [key, value] : r.info) {
    if (key == "memorySizeKb") {
      // A number when the device gave one, else the text as read.
      const std::string& v = value;
      // At most 18 digits are accepted, which always fit in 64 bits, so stoll cannot throw:
      // "524288" becomes a number, while "512 MB" or an empty text stays a string.
      const bool digits = !v.empty() && v.size() < 19 &&
                          std::all_of(v.begin(), v.end(), [](char c) {
                            return c >= '0' && c <= '9';
                          });
      if (digits) {
        info[key] = std::stoll(v);
        continue;
      }
    }
    info[key] = value;
  }
  j["info"] = std::move(info);
  Json counters = Json::array();
  for (const CounterReading& k : r.counters) {
    Json one{{"group", GroupName(k.group)},
             {"name", k.name},
             {"unit", k.unit},
             {"vendor", k.vendor},
             {"value", k.value}};
    if (k.from_defaults) one["fromDefaults"] = true;
    counters.push_back(std::move(one));
  }
  j["counters"] = std::move(counters);
  Json supplies = Json::array();
  for (const SupplyReading& s : r.supplies) {
    Json one;
    snmpcollector::devices::to_json(one, s.supply);
    one["index"] = s.supply.oidSupplyIndex;
    one["class"] = s.supply.Class;
    if (s.percent) one["percent"] = *s.percent;
    supplies.push_back(std::move(one));
  }
  j["supplies"] = std::move(supplies);
  Json errors = Json::array();
  for (const ReadError& e : r.errors) {
    errors.push_back(Json{{"what", e.what}, {"error", e.error}});
  }
  j["errors"] = std::move(errors);
  // The -1 keeps everything on one line, and the replace handler writes a substitute character
  // where the default handler would throw on invalid UTF-8.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ReadoutText(const Readout& r) {
  std::string out;
  // The longest label, "hrDeviceDescr", has 13 characters, so a width of 14 still leaves a space
  // before the value.
  auto line = [&out](const std::string& label, const std::string& value) {
    out += fmt::format("{:<14}{}\n", label, value);
  };
  line("Printer", Safe(r.target));
  line("Address", r.address);
  line("SNMP", r.version == snmp::SnmpVersion::kV3
                   ? fmt::format("v3 (user {}, {})", Safe(r.user), r.security_level)
                   : VersionName(r.version));
  line("Definition", r.definition);
  for (const auto& [key, value] : r.info) {
    // The last case takes every remaining key, so a new information item needs its own case here
    // or it would be labelled "Serial".
    const char* label = key == "modelName"      ? "Model"
                        : key == "firmware"     ? "Firmware"
                        : key == "memorySizeKb" ? "Memory (KiB)"
                                                : "Serial";
    line(label, Safe(value));
  }
  line("sysDescr", Safe(r.sys_descr));
  line("hrDeviceDescr", Safe(r.hr_device_descr));
  std::string errors;
  for (const std::string& e : r.status.PrinterErrorState) {
    errors += (errors.empty() ? "" : ", ") + e;
  }
  // The error words follow the printer status after a comma; with none, the line ends at the
  // status word.
  line("Status", fmt::format("device {}, printer {}{}", r.status.DeviceStatus,
                             r.status.PrinterStatus,
                             errors.empty() ? "" : ", " + errors));

  // Two passes with opposite flags put each counter in exactly one of the two tables, in record
  // order within each.
  if (std::string read = CountersTable(r.counters, false); !read.empty()) {
    out += "\n" + read;
  }
  if (std::string made = CountersTable(r.counters, true); !made.empty()) {
    out += "\nFrom defaults only:\n" + made;
  }
  if (!r.supplies.empty()) {
    out += fmt::format("\n{:<36} {:<9} {:<15} {:>14} {:>9}  {}\n",
                       "SUPPLY", "COLORANT", "TYPE", "LEVEL", "CAPACITY",
                       "FILL");
    for (const SupplyReading& s : r.supplies) {
      std::string desc = Safe(s.supply.Description);
      // Cut after Safe, when each character is one byte: 33 characters and three dots fill the
      // column's 36 exactly.
      if (desc.size() > 36) desc = desc.substr(0, 33) + "...";
      // A percentage of 45 gives 9 marks, 11 dots and " 45%"; without a percentage the column
      // stays empty.
      const std::string fill =
          s.percent ? fmt::format("{} {:>3}%", Bar(*s.percent), *s.percent)
                    : "";
      out += fmt::format("{:<36} {:<9} {:<15} {:>14} {:>9}  {}\n", desc,
                         Safe(s.supply.Colorant), Safe(s.supply.Type),
                         LevelText(s.supply.Level), s.supply.Capacity, fill);
    }
  }
  if (!r.errors.empty()) {
    out += "\nNot read:\n";
    for (const ReadError& e : r.errors) {
      out += fmt::format("  {}: {}\n", e.what, Safe(e.error));
    }
  }
  return out;
}

}  // namespace tallyjet::readout
