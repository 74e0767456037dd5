/*
 * Runs the HP lookups and both hooks against a fake client that plays back queued answers, so no
 * device or network is involved. A test queues answers or failures in the order the code under
 * test will ask, makes the call, then compares the supplies, the objects requested and the log
 * lines. That order matters, because a queued answer does not say which object it is for. The
 * fixture holds the client, handle and log capture that most tests share; the last test builds a
 * new client for each case so that requests do not mix.
 */
#include "connector/snmpcollector/devices/vendors/hp_supplies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/fake_snmp_client.h"
#include "testing/log_capture.h"

namespace tallyjet::snmpcollector::devices {

// Failures show a supply as its JSON form and its two indexes.
void PrintTo(const Supply& s, std::ostream* os) {
  *os << SupplyJSON(s) << " supply " << s.oidSupplyIndex << " colorant "
      << s.oidColorantIndex;
}

namespace {

using snmp::Asn1BER;
using ::testing::ElementsAre;
using testing::FakeSnmpClient;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::Response;

// The text is arbitrary; the tests check that it comes through unchanged in lookup errors and in
// log lines.
constexpr char kTimeout[] = "Request timeout (after 3 retries)";
// The hooks store this both when the install date cannot be fetched and when its text is not a
// valid date.
constexpr char kUnknownDate[] = "0001-01-01T00:00:00Z";

// Spelled out here instead of calling the hooks' own OID builders, so a mistake in those shows up
// as a mismatch. Column "5.1.1" with index 2 gives .1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.5.1.1.2.0.
std::string HpOID(const std::string& column, int index) {
  return ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10." + column + "." +
         std::to_string(index) + ".0";
}
std::string PagesOID(int index) { return HpOID("5.1.1", index); }
std::string SerialOID(int index) { return HpOID("1.1.3", index); }
std::string ManufacturerOID(int index) { return HpOID("1.1.20", index); }
std::string InstallDateOID(int index) { return HpOID("1.1.8", index); }

// Copies by length, so NULs inside the view stay in the value.
snmp::Bytes Text(std::string_view text) {
  return snmp::Bytes(text.begin(), text.end());
}

class HpSuppliesTest : public ::testing::Test {
 protected:
  // The raw pointer must be taken before the move: afterwards the handle owns the client, and
  // fake_ is the test's only way to reach it.
  HpSuppliesTest() {
    auto client = std::make_unique<FakeSnmpClient>();
    fake_ = client.get();
    handle_ = std::make_unique<snmp::SnmpHandle>(std::move(client), "printer");
  }

  // The next Get answers with one variable.
  void Next(Asn1BER type, snmp::SnmpValue value = snmp::NoValue{}) {
    // The variable's name is the same whatever was asked, so the lookups must take the answer's
    // first variable without matching its OID.
    fake_->Answer(Response({{".1.3.6", type, std::move(value)}}));
  }
  void NextText(std::string_view text) {
    Next(Asn1BER::kOctetString, Text(text));
  }

  // Flattens the requests in the order they were sent, and also checks that each one carried a
  // single object, since the hooks do one Get per lookup.
  std::vector<std::string> RequestedOIDs() {
    std::vector<std::string> oids;
    for (const std::vector<std::string>& request : fake_->Requests()) {
      EXPECT_EQ(request.size(), 1u);
      oids.insert(oids.end(), request.begin(), request.end());
    }
    return oids;
  }

  // Declared before the handle, so it is constructed first and destroyed last.
  LogCapture log_{tjlog::Level::kDev};
  // Not owned; valid only as long as handle_ lives.
  FakeSnmpClient* fake_;
  std::unique_ptr<snmp::SnmpHandle> handle_;
};

TEST(HpExtractPartNo, LastWordOrVoltagePair) {
  struct Row {
    std::string description;
    std::string want;
  };
  // Rows with NULs give an explicit length, as a plain literal would end at the first one: 25
  // characters plus three NULs make 28, and 34 plus one make 35.
  const Row rows[] = {
      {"Black Cartridge HP CF400X", "CF400X"},
      {"Fuser Kit 110V-B5L35A, 220V-B5L36A", "110V-B5L35A, 220V-B5L36A"},
      {"Fuser Kit 110V-B5L35A,\t 220V-B5L36A", "110V-B5L35A,\t 220V-B5L36A"},
      // The pair needs white space before it; else only the last word.
      {"Fuser Kit:110V-B5L35A, 220V-B5L36A", "B5L36A"},
      {"Toner_Collection_Unit", "Toner_Collection_Unit"},
      // Trailing characters outside printable ASCII do not count.
      {std::string("Black Cartridge HP CF400X\0\0\0", 28), "CF400X"},
      {std::string("Fuser Kit 110V-B5L35A, 220V-B5L36A\0", 35),
       "110V-B5L35A, 220V-B5L36A"},
      {"Cyan Cartridge HP CF401X\r\n", "CF401X"},
      {"Cyan Cartridge HP CF401X\xff\xfe", "CF401X"},
      // A description ending in any other printable character has none.
      {"Black Cartridge HP CF400X ", ""},
      {"Imaging Drum.", ""},
      {"Toner (Black)", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    // The two functions are separate copies, so both go through the same table.
    EXPECT_EQ(hpExtractPartNo(row.description), row.want);
    EXPECT_EQ(hpm277ExtractPartNo(row.description), row.want);
  }
}

// Only the Integer type yields a number: the Counter32 row carries a usable 1500 and is still
// refused with -5.
TEST_F(HpSuppliesTest, PagesRemainingByValueType) {
  const std::string oid = PagesOID(1);
  struct Row {
    const char* name;
    Asn1BER type;
    snmp::SnmpValue value;
    int64_t want;
    std::string error;  // empty: none
  };
  const Row rows[] = {
      {"integer", Asn1BER::kInteger, int64_t{1500}, 1500, ""},
      {"null", Asn1BER::kNull, snmp::NoValue{}, -4, ""},
      {"no such object", Asn1BER::kNoSuchObject, snmp::NoValue{}, -4, ""},
      {"no such instance", Asn1BER::kNoSuchInstance, snmp::NoValue{}, -4, ""},
      {"counter32", Asn1BER::kCounter32, snmp::Uint{1500}, -5,
       "unexpected PDU type 65: OID=" + oid},
      {"end of mib view", Asn1BER::kEndOfMibView, snmp::NoValue{}, -5,
       "unexpected PDU type 130: OID=" + oid},
      {"octet string", Asn1BER::kOctetString, Text("1500"), -5,
       "unexpected PDU type 4: OID=" + oid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Next(row.type, row.value);
    Lookup<int64_t> pages = hpGetPagesRemaining(*handle_, oid);
    EXPECT_EQ(pages.value, row.want);
    // value_or turns a missing error into an empty message, so one comparison covers the rows with
    // an error and those without.
    EXPECT_EQ(pages.error.value_or(Error("")).message(), row.error);
  }
  fake_->Fail(kTimeout);
  Lookup<int64_t> failed = hpm277GetPagesRemaining(*handle_, oid);
  EXPECT_EQ(failed.value, -5);
  EXPECT_EQ(failed.error.value_or(Error("")).message(), kTimeout);

  // A request can succeed and still bring no variable; that counts as a failure with its own
  // message, not as a missing value.
  fake_->Answer(Response({}));
  Lookup<int64_t> empty = hpGetPagesRemaining(*handle_, oid);
  EXPECT_EQ(empty.value, -5);
  EXPECT_EQ(empty.error.value_or(Error("")).message(),
            "no variable in the response: OID=" + oid);
  // The lookups only return their errors; logging them is left to the hooks.
  EXPECT_THAT(log_.Messages(), IsEmpty());
}

TEST_F(HpSuppliesTest, StringObjectKeepsOnlyPrintableASCII) {
  const std::string oid = SerialOID(1);
  // The firmware-date object of a LaserJet MFP M130nw, as recorded.
  NextText(std::string("\x01\x15") + "20201023");
  Lookup<std::string> text = hpGetMIBAsString(*handle_, oid);
  EXPECT_EQ(text.value, "20201023");
  EXPECT_TRUE(text.ok());

  // Removes the NUL, 0x7f and the two bytes of an accented letter, but keeps space and tilde, the
  // two ends of the printable range. The literal is split after \x7f because a hex escape would
  // otherwise take the digit 3 as well.
  NextText(std::string("CN\0 12\x7f", 7) + "3\xc3\xa9~");
  EXPECT_EQ(hpGetMIBAsString(*handle_, oid).value, "CN 123~");

  // An empty OctetString is a success, so only ok() tells it apart from a failed lookup.
  NextText("");
  text = hpGetMIBAsString(*handle_, oid);
  EXPECT_EQ(text.value, "");
  EXPECT_TRUE(text.ok());

  // An integer is refused, not converted to "7".
  Next(Asn1BER::kInteger, int64_t{7});
  text = hpGetMIBAsString(*handle_, oid);
  EXPECT_EQ(text.value, "");
  EXPECT_EQ(text.error.value_or(Error("")).message(),
            "unexpected PDU type 2: OID=" + oid);

  fake_->Fail(kTimeout);
  text = hpGetMIBAsString(*handle_, oid);
  EXPECT_EQ(text.value, "");
  EXPECT_EQ(text.error.value_or(Error("")).message(), kTimeout);
}

// The supply index (2) and colorant index (3) differ on purpose, so a lookup that used the wrong
// one would change the requested OIDs.
TEST_F(HpSuppliesTest, HpHookFillsEverySupplyField) {
  std::vector<Supply> supplies = {
      {.oidSupplyIndex = 2,
       .oidColorantIndex = 3,
       .Description = "Magenta Cartridge HP CF403X"},
  };
  // Queued in the order the hook asks: pages, serial, manufacturer, install date.
  Next(Asn1BER::kInteger, int64_t{1200});
  NextText(std::string_view("CNB1234567\0\0", 12));
  NextText("  HP Inc. \t ");
  NextText("20190315");

  std::vector<Supply>& out = hpEnhanceSuppliesFunc(*handle_, supplies);

  // The hook must return the caller's own vector, not a copy.
  EXPECT_EQ(&out, &supplies);
  EXPECT_THAT(RequestedOIDs(),
              ElementsAre(PagesOID(2), SerialOID(3), ManufacturerOID(3),
                          InstallDateOID(3)));
  const Supply& s = supplies[0];
  EXPECT_EQ(s.PartNo, "CF403X");
  EXPECT_EQ(s.PagesRemaining, 1200);
  EXPECT_EQ(s.Serial, "CNB1234567");
  // Only spaces are trimmed; the tab went with the non-printable bytes.
  EXPECT_EQ(s.Manufacturer, "HP Inc.");
  EXPECT_EQ(s.InstallTime, "2019-03-15T00:00:00Z");
  EXPECT_THAT(log_.Messages(), IsEmpty());
}

// The preset "kept" texts show that the colorant-only fields are left untouched, not cleared, when
// no colorant index is set.
TEST_F(HpSuppliesTest, SupplyWithoutColorantGetsPartNumberAndPagesOnly) {
  const Supply before{.oidSupplyIndex = 5,
                      .Description = "Imaging Drum HP CF232A",
                      .Serial = "kept",
                      .Manufacturer = "kept",
                      .InstallTime = "kept"};
  std::vector<Supply> supplies = {before};
  Next(Asn1BER::kInteger, int64_t{23000});

  hpEnhanceSuppliesFunc(*handle_, supplies);

  EXPECT_THAT(RequestedOIDs(), ElementsAre(PagesOID(5)));
  Supply want = before;
  want.PartNo = "CF232A";
  want.PagesRemaining = 23000;
  // Compares the whole record, so a change to a field not named here fails too.
  EXPECT_EQ(supplies[0], want);
}

TEST_F(HpSuppliesTest, HpHookLogsEachFailedLookupAndGoesOn) {
  std::vector<Supply> supplies = {
      {.oidSupplyIndex = 1, .oidColorantIndex = 1, .Description = "HP 26A"},
      {.oidSupplyIndex = 2, .oidColorantIndex = 2, .Description = "HP 26X"},
  };
  // Uses up all four lookups of the first supply; the answers queued after it go to the second.
  fake_->Fail(kTimeout, 4);
  Next(Asn1BER::kCounter32, snmp::Uint{10});  // pages: wrong type
  NextText("CN2");
  NextText("HP");
  // Has eight digits, so the lookup succeeds and only the date reader rejects it.
  NextText("20190230");  // 30 February

  hpEnhanceSuppliesFunc(*handle_, supplies);

  EXPECT_THAT(supplies, ElementsAre(Supply{.oidSupplyIndex = 1,
                                           .oidColorantIndex = 1,
                                           .Description = "HP 26A",
                                           .PartNo = "26A",
                                           .InstallTime = kUnknownDate,
                                           .PagesRemaining = -5},
                                    Supply{.oidSupplyIndex = 2,
                                           .oidColorantIndex = 2,
                                           .Description = "HP 26X",
                                           .PartNo = "26X",
                                           .Serial = "CN2",
                                           .Manufacturer = "HP",
                                           .InstallTime = kUnknownDate,
                                           .PagesRemaining = -5}));
  // The first supply logs five lines for four failed lookups, because the empty text from the
  // failed date lookup still goes to the date reader. The second logs two, for its pages and its
  // date.
  EXPECT_THAT(
      log_.Messages(),
      ElementsAre(
          "ERROR: Fail to get the pages remaining: " + std::string(kTimeout),
          "ERROR: Fail to get the serial number: " + std::string(kTimeout),
          "ERROR: Fail to get the manufacturer name: " + std::string(kTimeout),
          "ERROR: Fail to get the install date: " + std::string(kTimeout),
          "ERROR: Unexpected install date format: parsing install date \"\": "
          "not eight digits YYYYMMDD",
          "ERROR: Fail to get the pages remaining: unexpected PDU type 65: "
          "OID=" +
              PagesOID(2),
          "ERROR: Unexpected install date format: parsing install date "
          "\"20190230\": day out of range"));
}

TEST_F(HpSuppliesTest, MissingPagesRemainingIsNotLogged) {
  for (Asn1BER type :
       {Asn1BER::kNull, Asn1BER::kNoSuchObject, Asn1BER::kNoSuchInstance}) {
    SCOPED_TRACE(static_cast<int>(type));
    // Without a colorant index the pages lookup is the only Get, so one queued answer is enough.
    std::vector<Supply> supplies = {{.oidSupplyIndex = 1}};
    Next(type);
    hpEnhanceSuppliesFunc(*handle_, supplies);
    EXPECT_EQ(supplies[0].PagesRemaining, -4);
  }
  EXPECT_THAT(log_.Messages(), IsEmpty());
}

// The second supply starts with 77 pages and no colorant: it still gets its part number, but makes
// no request and keeps the 77.
TEST_F(HpSuppliesTest, M277HookReadsPerColorantAndSkipsSuppliesWithout) {
  std::vector<Supply> supplies = {
      {.oidSupplyIndex = 1, .oidColorantIndex = 4, .Description = "HP 201X"},
      {.oidSupplyIndex = 2,
       .oidColorantIndex = 0,
       .Description = "Imaging Drum HP CF232A",
       .PagesRemaining = 77},
  };
  // Two answers are enough, since this hook asks for neither manufacturer nor install date.
  Next(Asn1BER::kInteger, int64_t{900});
  NextText("CN9");

  std::vector<Supply>& out = hpm277EnhanceSuppliesFunc(*handle_, supplies);

  EXPECT_EQ(&out, &supplies);
  // The pages-remaining object is indexed by the colorant, not the supply.
  EXPECT_THAT(RequestedOIDs(), ElementsAre(PagesOID(4), SerialOID(4)));
  EXPECT_EQ(supplies[0].PartNo, "201X");
  EXPECT_EQ(supplies[0].PagesRemaining, 900);
  EXPECT_EQ(supplies[0].Serial, "CN9");
  EXPECT_EQ(supplies[0].Manufacturer, "");
  EXPECT_EQ(supplies[0].InstallTime, "");
  EXPECT_EQ(supplies[1].PartNo, "CF232A");
  EXPECT_EQ(supplies[1].PagesRemaining, 77);
}

TEST_F(HpSuppliesTest, M277HookLogsFailedLookups) {
  std::vector<Supply> supplies = {{.oidColorantIndex = 1}};
  // One failure each for pages and serial: a failed pages lookup must not keep the serial from
  // being asked.
  fake_->Fail(kTimeout, 2);
  hpm277EnhanceSuppliesFunc(*handle_, supplies);
  EXPECT_EQ(supplies[0].PagesRemaining, -5);
  EXPECT_EQ(supplies[0].Serial, "");
  EXPECT_THAT(
      log_.Messages(),
      ElementsAre(
          "ERROR: Fail to get the pages remaining: " + std::string(kTimeout),
          "ERROR: Fail to get the serial number: " + std::string(kTimeout)));
}

// A reader fetches a hook's declared objects before running it, and the
// hook sees every other Get fail: each list must name exactly what its hook
// asks, for any supplies (no colorant, a colorant shared, none at all).
TEST_F(HpSuppliesTest, EachHooksListNamesWhatItAsks) {
  struct Hook {
    const char* name;
    SupplyHook hook;
  };
  // The last case shares colorant 2 between two supplies, so the same object is asked more than
  // once.
  const std::vector<std::vector<Supply>> cases = {
      {},
      {{.oidSupplyIndex = 1, .oidColorantIndex = 0}},
      {{.oidSupplyIndex = 1, .oidColorantIndex = 1},
       {.oidSupplyIndex = 2, .oidColorantIndex = 3},
       {.oidSupplyIndex = 3, .oidColorantIndex = 0}},
      {{.oidSupplyIndex = 7, .oidColorantIndex = 2},
       {.oidSupplyIndex = 8, .oidColorantIndex = 2}},
  };
  for (const Hook& h : {Hook{"hp", hpEnhanceSuppliesFunc},
                        Hook{"hpm277", hpm277EnhanceSuppliesFunc}}) {
    const SupplyHookObjects objects = HookObjectsOf(h.hook);
    // Must stop the test here, as a null list function would be called below.
    ASSERT_NE(objects, nullptr) << h.name;
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << h.name << " case " << i);
      auto client = std::make_unique<FakeSnmpClient>();
      FakeSnmpClient* fake = client.get();
      // Far more failures than any case has lookups. Since a failure does not stop a hook, the
      // full set of its requests still shows.
      fake->Fail(kTimeout, 100);
      snmp::SnmpHandle handle(std::move(client), "printer");
      std::vector<Supply> supplies = cases[i];
      h.hook(handle, supplies);
      // Sets, because neither the order nor repeats matter to a reader that fetches the objects
      // beforehand.
      std::set<std::string> asked;
      for (const std::vector<std::string>& q : fake->Requests()) {
        asked.insert(q.begin(), q.end());
      }
      // Takes the untouched case, not the copy the hook has already changed.
      const std::vector<std::string> declared = objects(cases[i]);
      EXPECT_EQ(std::set<std::string>(declared.begin(), declared.end()), asked);
    }
  }
  EXPECT_EQ(HookObjectsOf(nullptr), nullptr);
}

}  // namespace
}  // namespace tallyjet::snmpcollector::devices
