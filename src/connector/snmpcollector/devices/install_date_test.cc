/*
 * Checks the reader and the writer together over a table of texts, then the written form of the
 * zero date. Accepted texts are compared as date-times, rejected ones by their full error message.
 */
#include "connector/snmpcollector/devices/install_date.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyjet::snmpcollector::devices {
namespace {

TEST(InstallDate, ReadsEightDigitCalendarDates) {
  struct Row {
    std::string text;
    std::string want;  // the written date-time, or the error's reason
  };
  // "+2019031" and "2019O315" (with a letter O) are eight characters long, so they get past the
  // length check and only the digit check rejects them. "20190100" and "20190015" cover zero as
  // day and as month.
  const Row rows[] = {
      {"20190315", "2019-03-15T00:00:00Z"},
      {"20191231", "2019-12-31T00:00:00Z"},
      {"00010101", "0001-01-01T00:00:00Z"},
      {"20200229", "2020-02-29T00:00:00Z"},  // leap year
      {"20000229", "2000-02-29T00:00:00Z"},  // divisible by 400
      {"19000229", "day out of range"},      // divisible by 100 only
      {"20190229", "day out of range"},
      {"20190230", "day out of range"},
      {"20190431", "day out of range"},
      {"20190100", "day out of range"},
      {"20191301", "month out of range"},
      {"20190015", "month out of range"},
      {"20190315 ", "not eight digits YYYYMMDD"},
      {" 20190315", "not eight digits YYYYMMDD"},
      {"2019-03-15", "not eight digits YYYYMMDD"},
      {"2019031", "not eight digits YYYYMMDD"},
      {"+2019031", "not eight digits YYYYMMDD"},
      {"2019O315", "not eight digits YYYYMMDD"},
      {"", "not eight digits YYYYMMDD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Result<CivilDate> date = ReadInstallDate(row.text);
    // The outcome picks the comparison, but a wrong outcome still fails: a date accepted by
    // mistake is compared with an error reason, and a date rejected by mistake with a date-time.
    if (date.ok()) {
      EXPECT_EQ(InstallTimeText(*date), row.want);
    } else {
      EXPECT_EQ(date.error().message(),
                "parsing install date \"" + row.text + "\": " + row.want);
    }
  }
}

TEST(InstallDate, ZeroDateIsYearOne) {
  EXPECT_EQ(InstallTimeText(kZeroDate), "0001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace tallyjet::snmpcollector::devices
