/*
 * Builds the tool's texts from the inside out: small helpers render one list or one record, and
 * the public functions wrap their results. MibDataForm's finished text becomes the single field
 * value of the outer record, so each nested line must already carry its full indentation. Changes
 * are first listed by DiffStatusEvents, and FormatDelta then prints or replaces those entries.
 * Nothing is written out or kept between calls.
 */
#include "connector/cmd/test-status/record_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "utils/quote.h"

namespace tallyjet::test_status {
namespace {

constexpr std::string_view kRule =
    "--------------------------------------------------------------------------"
    "------";
// The rule is two joined literals that are hard to count by eye, so a slip of one hyphen stops the
// build.
static_assert(kRule.size() == 80);

// Quoted elements in braces: {"a", "b"}.
std::string QuotedList(const std::vector<std::string>& list) {
  std::string out = "{";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    out += Quote(list[i]);
  }
  return out + "}";
}

// Plain elements in brackets, separated by blanks: [a b].
std::string PlainList(const std::vector<std::string>& list) {
  return fmt::format("[{}]", fmt::join(list, " "));
}

// One field of a record in the multi-line form; `value` is already rendered
// at the field's indentation.
struct FieldText {
  std::string_view name;
  std::string value;
};

// `label{`, one line per field with the values aligned one column after the
// longest "name:" (at least four columns in), and `}` at `indent`.
std::string RecordForm(std::string_view label,
                       std::span<const FieldText> fields, size_t indent) {
  // MibData's longest field name has 17 characters, so the column is 19 and DeviceStatus (12) gets
  // 19 - 12 - 1 = 6 blanks after its colon. The added 2 stands for the colon and one blank, and
  // keeps the unsigned subtraction below from wrapping.
  size_t column = 4;
  for (const FieldText& f : fields)
    column = std::max(column, f.name.size() + 2);
  std::string out = fmt::format("{}{{\n", label);
  for (const FieldText& f : fields) {
    out += fmt::format("{:{}}{}:{:{}}{},\n", "", indent + 4, f.name, "",
                       column - f.name.size() - 1, f.value);
  }
  return out + fmt::format("{:{}}}}", "", indent);
}

std::string MibDataForm(const snmpcollector::MibData& data, size_t indent) {
  const FieldText fields[] = {
      {"DeviceStatus", Quote(data.DeviceStatus)},
      {"PrinterStatus", Quote(data.PrinterStatus)},
      {"PrinterErrorState", QuotedList(data.PrinterErrorState)},
  };
  return "&" + RecordForm("snmpcollector.MibData", fields, indent);
}

void DiffText(std::string_view label, const std::string& p,
              const std::string& n, std::vector<std::string>* out) {
  if (p != n)
    out->push_back(fmt::format("{}: {} != {}", label, Quote(p), Quote(n)));
}

}  // namespace

std::string FormatRecord(const statusEvent& se) {
  // RecordForm puts this record's field at column 4; passing the same 4 puts the nested fields at
  // 8 and lines the nested closing brace up under "MibData".
  const FieldText fields[] = {{"MibData", MibDataForm(se.MibData, 4)}};
  return "&" + RecordForm("main.statusEvent", fields, 0);
}

std::string FormatOneShot(const statusRead& read) {
  return fmt::format("\nTime: {}\n\n{}{}\n", read.time, FormatRecord(read.se),
                     kRule);
}

std::vector<std::string> DiffStatusEvents(const statusEvent& p,
                                          const statusEvent& n) {
  std::vector<std::string> out;
  const snmpcollector::MibData& a = p.MibData;
  const snmpcollector::MibData& b = n.MibData;
  DiffText("MibData.DeviceStatus", a.DeviceStatus, b.DeviceStatus, &out);
  DiffText("MibData.PrinterStatus", a.PrinterStatus, b.PrinterStatus, &out);
  const std::vector<std::string>& x = a.PrinterErrorState;
  const std::vector<std::string>& y = b.PrinterErrorState;
  // Unequal lists are not compared by position: {"lowToner"} against {"lowToner", "noToner"} gives
  // the single entry "1 elements != 2 elements". Returning here also keeps y[i] in range in the
  // loop below.
  if (x.size() != y.size()) {
    out.push_back(
        fmt::format("MibData.PrinterErrorState: {} elements != {} elements",
                    x.size(), y.size()));
    return out;
  }
  for (size_t i = 0; i < x.size(); ++i) {
    DiffText(fmt::format("MibData.PrinterErrorState[{}]", i), x[i], y[i], &out);
  }
  return out;
}

std::string FormatDelta(const statusRead& p, const statusRead& n) {
  std::string out =
      fmt::format("Delta Between:\n    {}\n    {}\n\n", p.time, n.time);
  const std::vector<std::string> entries = DiffStatusEvents(p.se, n.se);
  for (const std::string& entry : entries) {
    // The field name inside the text marks an error-state entry, whose own wording is then dropped
    // in favour of the whole lists. Renaming those labels in DiffStatusEvents would send the
    // entries to the other branch.
    if (entry.find("PrinterErrorState") != std::string::npos) {
      out += fmt::format("    MibData.PrinterErrorState: {} != {}\n",
                         PlainList(p.se.MibData.PrinterErrorState),
                         PlainList(n.se.MibData.PrinterErrorState));
    } else {
      out += fmt::format("    {}\n", entry);
    }
  }
  if (!entries.empty()) out += '\n';
  return out;
}

std::string MibDataLiteral(const snmpcollector::MibData& data) {
  // Doubled braces print as single ones, and QuotedList brings the list's own pair, so an empty
  // list ends in "[]string{}}".
  return fmt::format(
      "&snmpcollector.MibData{{DeviceStatus:{}, PrinterStatus:{}, "
      "PrinterErrorState:[]string{}}}",
      Quote(data.DeviceStatus), Quote(data.PrinterStatus),
      QuotedList(data.PrinterErrorState));
}

std::string FormatLoopLine(const std::string& time,
                           const snmpcollector::MibData& data) {
  return fmt::format("status: {}, {} \n", time, MibDataLiteral(data));
}

}  // namespace tallyjet::test_status
