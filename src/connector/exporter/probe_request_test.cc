/*
 * Checks the query parser, the percent decoder and the timeout reader against tables of inputs.
 * The query tests compare whole requests and whole error texts, so a reworded message or a field
 * filled by mistake fails them. Each row carries a name that SCOPED_TRACE adds to a failure.
 */
#include "connector/exporter/probe_request.h"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace tallyjet::exporter {
namespace {

// The wanted requests spell out empty module and auth, because the parser does not fill in
// defaults; ProbeRunner does that later.
TEST(ParseProbeQuery, AcceptsTargetsOfEveryKind) {
  struct Row {
    const char* name;
    std::string query;
    ProbeRequest want;
  } rows[] = {
      {"ipv4 with module and auth", "target=192.0.2.7&module=status&auth=lab",
       {"192.0.2.7", TargetKind::kIPv4, "status", "lab"}},
      {"order free, defaults left empty", "auth=a&target=10.0.0.1",
       {"10.0.0.1", TargetKind::kIPv4, "", "a"}},
      {"ipv6 bare, percent-encoded colons", "target=fe80%3A%3A1",
       {"fe80::1", TargetKind::kIPv6, "", ""}},
      {"ipv6 in brackets", "target=%5B::1%5D&module=full",
       {"::1", TargetKind::kIPv6, "full", ""}},
      {"host name, fully qualified", "target=printer-3.lab.example.",
       {"printer-3.lab.example.", TargetKind::kName, "", ""}},
      {"long label left to the resolver",
       "target=" + std::string(64, 'x') + ".invalid",
       {std::string(64, 'x') + ".invalid", TargetKind::kName, "", ""}},
      {"unknown parameters and empty parts ignored",
       "&&x=1&target=127.0.0.1&_=17&",
       {"127.0.0.1", TargetKind::kIPv4, "", ""}},
      {"plus is a space in names too", "tar+get=1&target=127.0.0.2",
       {"127.0.0.2", TargetKind::kIPv4, "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<ProbeRequest> r = ParseProbeQuery(row.query);
    // Must stop before *r is read; it also ends the test, so rows after a failing one are not
    // tried.
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, row.want);
  }
}

// Most rows break one rule in an otherwise good query, so the error shows which check answered.
// Lengths sit just over their limits where that matters: 254 for a name, which is still below the
// 255 allowed with brackets and so reaches the second length check, and 65 for an auth.
TEST(ParseProbeQuery, RefusesBadRequestsWithOneLine) {
  const std::string port =
      "target must not name a port: devices answer on port 161";
  const std::string bad_target = "target is not an IP address or a host name";
  struct Row {
    const char* name;
    std::string query;
    std::string error;
  } rows[] = {
      {"empty query", "", "missing parameter target"},
      {"no target", "module=status", "missing parameter target"},
      {"empty target", "target=", bad_target},
      {"target twice", "target=1.2.3.4&target=1.2.3.5",
       "parameter target given more than once"},
      {"target twice, once encoded", "target=1.2.3.4&%74arget=1.2.3.5",
       "parameter target given more than once"},
      {"module twice", "module=a&module=a&target=1.2.3.4",
       "parameter module given more than once"},
      {"ipv4 with port", "target=192.0.2.7:161", port},
      {"name with port", "target=printer:8161", port},
      {"bracketed ipv6 with port", "target=[::1]:161", port},
      {"bracket not closed", "target=[::1", bad_target},
      {"brackets around ipv4", "target=[127.0.0.1]", bad_target},
      {"ipv6 zone", "target=fe80::1%25eth0", bad_target},
      {"slash in name", "target=a/b", bad_target},
      {"empty label", "target=a..b", bad_target},
      {"only a dot", "target=.", bad_target},
      {"space in name", "target=a+b", bad_target},
      {"nul in name", "target=a%00b", bad_target},
      {"nul after an ipv4 address", "target=192.0.2.7%00x", bad_target},
      {"nul after an ipv6 address", "target=%5B::1%00%5D", bad_target},
      {"url as target", "target=http://x", bad_target},
      {"name too long", "target=" + std::string(254, 'a'),
       "target is longer than 253 bytes"},
      {"truncated escape", "target=1.2.3.4%4", "invalid percent-encoding in the query"},
      {"bad hex escape", "target=%zz", "invalid percent-encoding in the query"},
      {"module with a space", "target=1.2.3.4&module=a+b",
       "module must be 1 to 64 letters, digits, '_', '-' or '.'"},
      {"empty auth", "target=1.2.3.4&auth=",
       "auth must be 1 to 64 letters, digits, '_', '-' or '.'"},
      {"auth too long", "target=1.2.3.4&auth=" + std::string(65, 'a'),
       "auth must be 1 to 64 letters, digits, '_', '-' or '.'"},
      {"query too long", "target=1.2.3.4&x=" + std::string(4096, 'a'),
       "query longer than 4096 bytes"},
      {"too many parameters", [] {
         // One target and 32 unknown parameters make 33, one over the limit. Repeating x is no
         // error in itself, since only target, module and auth may not come twice.
         std::string q = "target=1.2.3.4";
         for (int i = 0; i < 32; ++i) q += "&x=1";
         return q;
       }(),
       "more than 32 parameters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<ProbeRequest> r = ParseProbeQuery(row.query);
    // If a bad query is accepted, the message shows the target it was read as.
    ASSERT_FALSE(r.ok()) << r->target;
    // Equality rather than a part, which also proves that the refused value is not echoed.
    EXPECT_EQ(r.error().message(), row.error);
  }
}

// "%2F" and "%7e" cover both cases of hex digits, and "%25" becomes a '%' that is not decoded
// again. The failing texts have no digit after the '%', one digit, and a first digit that is not
// hex.
TEST(PercentDecode, DecodesEscapesAndPlus) {
  std::string out;
  ASSERT_TRUE(PercentDecode("a%2Fb+c%7e%25", out));
  EXPECT_EQ(out, "a/b c~%");
  EXPECT_FALSE(PercentDecode("%", out));
  EXPECT_FALSE(PercentDecode("ab%2", out));
  EXPECT_FALSE(PercentDecode("%g0", out));
}

// The values wanted can be held exactly in binary, so comparing doubles with == is sound here.
TEST(ParseScrapeTimeout, TakesPositiveDecimalsOnly) {
  EXPECT_EQ(ParseScrapeTimeout("10"), 10.0);
  EXPECT_EQ(ParseScrapeTimeout("9.5"), 9.5);
  EXPECT_EQ(ParseScrapeTimeout(".25"), 0.25);
  EXPECT_EQ(ParseScrapeTimeout("1e1"), 10.0);
  // Not a number the header means, or not positive and finite. The view is
  // cut from a longer text: nothing past its end may be read.
  const std::string_view cut = std::string_view("12345").substr(0, 2);
  // Reading on past the view would give 12345.
  EXPECT_EQ(ParseScrapeTimeout(cut), 12.0);
  // Signs, spaces, letters and "0x10" fail the character checks. "1e" and "1..2" pass them, but
  // strtod does not consume them whole. "1e400" overflows to infinity and "1e-400" falls to zero.
  // The last one is a finite number, refused only because it is longer than 64 characters.
  for (const char* text :
       {"", "0", "0.0", "-1", "+1", " 1", "1 ", "1s", "1e", "inf", "nan",
        "0x10", "1e400", "1..2", "1e-400",
        "1000000000000000000000000000000000000000000000000000000000000000000"}) {
    EXPECT_EQ(ParseScrapeTimeout(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tallyjet::exporter
