/*
 * Checks information items in two tables: items that parse, each rendered against one fixed set of
 * readings, and items that parsing must refuse with an exact message. Device supplies the
 * readings, including a variable without a value and a failed request, so the rendering rows cover
 * defaults and errors too.
 */
#include "connector/readout/info_item.h"

#include <gtest/gtest.h>

#include <string>

#include "connector/readout/readings.h"
#include "testing/pdu_values.h"

namespace tallyjet::readout {
namespace {

using snmp::Asn1BER;
using snmp::SnmpPDU;

using testing::Text;

FetchedData Device() {
  FetchedData d;
  // The explicit length 16 covers one control byte, 13 visible characters and two NUL bytes;
  // without it the view would end at the first NUL and the removal of trailing NULs would go
  // untested.
  d.objects = {
      {".1.3.6.1.2.1.25.2.2.0",
       SnmpPDU{"", Asn1BER::kInteger, int64_t{524288}}},
      {".1.3.6.1.2.1.25.3.2.1.3.1",
       Text(" Xerox WorkCentre 7845 ;OS 1.3;Engine 2\r\n")},
      {".1.3.6.1.4.1.641.2.1.2.1.2.1",
       Text(std::string_view("\x01Lexmark CX725\0\0", 16))},
      {".1.3.6.1.4.1.367.3.2.1.1.1.2.0", Text("  1.07  ")},
      {".1.3.6.1.4.1.1347.43.5.1.1.11.1",
       SnmpPDU{"", Asn1BER::kGauge32, snmp::Uint{1024}}},
      {".1.9", SnmpPDU{"", Asn1BER::kNoSuchObject, snmp::NoValue{}}},
      {".1.10", Error("request timed out")},
  };
  return d;
}

TEST(InfoItem, Renders) {
  struct Row {
    std::string item;
    std::string want;  // the text, or the error when `ok` is false
    bool ok;
  };
  // The second item lacks the leading dot yet finds its reading, because parsing normalizes it.
  // ".1.10" has an entry that holds an error, while ".1.11" has no entry at all, hence the two
  // different reasons.
  const Row rows[] = {
      {".1.3.6.1.2.1.25.2.2.0", "524288", true},
      {"1.3.6.1.4.1.1347.43.5.1.1.11.1", "1024", true},
      {" .1.3.6.1.4.1.367.3.2.1.1.1.2.0 ", "1.07", true},
      {"{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}", "Lexmark CX725", true},
      {"{string(.1.3.6.1.2.1.25.2.2.0)}", "524288", true},
      {"{.1.3.6.1.2.1.25.3.2.1.3.1}", "Xerox WorkCentre 7845 ;OS 1.3;Engine 2",
       true},
      {R"({split(.1.3.6.1.2.1.25.3.2.1.3.1,";")})", "Xerox WorkCentre 7845",
       true},
      {R"({split(.1.3.6.1.4.1.641.2.1.2.1.2.1,";")})", "Lexmark CX725", true},
      {"{string(.1.9) | 0}", "0", true},
      {"{string(.1.9)}", "missing {.1.9}: noSuchObject", false},
      {".1.10", "missing {.1.10}: request timed out", false},
      {".1.11", "missing {.1.11}: not fetched", false},
  };
  const FetchedData data = Device();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item);
    Result<ObjectReference> item = ParseInfoItem(row.item);
    // An assertion that ends the test, since the item is dereferenced on the next line.
    ASSERT_TRUE(item.ok()) << item.error().message();
    Result<std::string> got = RenderInfo(*item, data);
    ASSERT_EQ(got.ok(), row.ok) << (got.ok() ? *got : got.error().message());
    EXPECT_EQ(got.ok() ? *got : got.error().message(), row.want);
  }
}

TEST(InfoItem, ParseErrors) {
  struct Row {
    std::string item;
    std::string error;
  };
  // The first two have no brace and get the item error; ".1..3" matches the bare pattern but fails
  // to normalize. The float reference parses and is refused afterwards, and the last two show the
  // reference parser's own errors passed through unchanged.
  const Row rows[] = {
      {"", R"(malformed information item "")"},
      {"sysDescr", R"(malformed information item "sysDescr")"},
      {".1..3", "malformed object identifier '.1..3'"},
      {"{float(.1.3)}",
       "conversion 'float' does not apply to information items"},
      {"{len(.1.3)}", "unknown conversion 'len' at 1"},
      {"{.1.3} x", "malformed object reference at 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item);
    Result<ObjectReference> item = ParseInfoItem(row.item);
    ASSERT_FALSE(item.ok());
    EXPECT_EQ(item.error().message(), row.error);
  }
}

}  // namespace
}  // namespace tallyjet::readout
