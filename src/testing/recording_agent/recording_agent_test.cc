// The recording-agent program, run by RecordingAgent on 127.0.0.40-45.
#include "testing/recording_agent/recording_agent.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utils/snmp/ber.h"

namespace tallyjet::testing {
namespace {

using snmp::Asn1BER;
using snmp::Bytes;
using snmp::SnmpPacket;
using ::testing::HasSubstr;

// Strings at namespace scope in one file are initialised in the order they are defined, so this
// one has to stay above the three paths built from it.
const std::string kData = std::string(TALLYJET_SOURCE_DIR) + "/testdata";
const std::string kBadLines = kData + "/recordings/with_bad_lines.snmprec";
const std::string kBrother = kData + "/printers/brother_hl-5370dw.snmprec";
const std::string kSharp = kData + "/printers/sharp_mx-m266nv.snmprec";
const std::string kSysDescr = ".1.3.6.1.2.1.1.1.0";

// A UDP socket of the test's own, talking to ip:161.
class Client {
 public:
  // Connecting a UDP socket sends nothing. It fixes the peer, so send and recv need no address,
  // datagrams from other senders are not delivered, and an ICMP error such as a refused port is
  // reported on this socket.
  explicit Client(const std::string& ip) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(161);
    inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
              0);
  }
  ~Client() { ::close(fd_); }

  void Send(const Bytes& datagram) {
    // A refused port shows up on a later call; only the answer matters.
    (void)::send(fd_, datagram.data(), datagram.size(), 0);
  }

  // The next datagram within `ms` milliseconds, decoded.
  std::optional<SnmpPacket> Receive(int ms) {
    // Each turn of the loop waits up to `ms` afresh, so after an ICMP error or an undecodable
    // datagram the total wait can be longer than `ms`. The recv that fails also clears the pending
    // error, so the next poll waits for data again.
    pollfd pfd{fd_, POLLIN, 0};
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no answer is cut short.
    std::vector<uint8_t> buf(65536);
    while (::poll(&pfd, 1, ms) == 1) {
      // Without MSG_DONTWAIT the test could hang here if poll reported the socket ready but there
      // was nothing left to read.
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < 0) continue;  // an ICMP error: go on waiting
      Result<SnmpPacket> p = snmp::DecodeMessage({buf.data(), size_t(n)});
      // A datagram that does not decode marks the test as failed but does not end the wait; the
      // loop goes on to the next one.
      EXPECT_TRUE(p.ok());
      if (p.ok()) return *p;
    }
    return std::nullopt;
  }

  // A v2c Get of `name` and its answer.
  std::optional<SnmpPacket> Get(const std::string& name, int ms = 1000,
                                const std::string& community = "public") {
    // The answer is not matched to the request by its ID: the first datagram that arrives is
    // returned. Answers still queued from earlier requests must be drained with Receive before
    // calling this.
    Send(GetRequest(name, community));
    return Receive(ms);
  }

  static Bytes GetRequest(const std::string& name,
                          const std::string& community = "public") {
    SnmpPacket p;
    p.Community = community;
    p.PDUType = snmp::PduType::kGetRequest;
    // A fixed ID, which the first test expects to find unchanged in the answer.
    p.RequestID = 77;
    p.Variables.push_back({name, Asn1BER::kNull, snmp::NoValue{}});
    return *snmp::EncodeMessage(p);
  }

 private:
  int fd_;
};

// A value that is not a byte string gives a placeholder text, so a comparison fails with a
// readable message. An index past the last variable throws std::out_of_range from at().
std::string Text(const SnmpPacket& p, size_t i = 0) {
  const auto* b = std::get_if<Bytes>(&p.Variables.at(i).Value);
  return b ? std::string(b->begin(), b->end()) : "(not text)";
}

TEST(RecordingAgent, ServesEachAddressItsRecordingAndWarnsOfSkippedLines) {
  auto agent = RecordingAgent::Start(
      {{"127.0.0.40", kBadLines}, {"127.0.0.41", kBrother}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  // The whole output is compared: three warnings in line order for the first file, and nothing at
  // all for the second.
  EXPECT_EQ((*agent)->output(),
            "recording-agent: warning: " + kBadLines +
                ":4: unknown tag \"99\"\n"
                "recording-agent: warning: " + kBadLines +
                ":5: bad value for tag 2: \"not a number\"\n"
                "recording-agent: warning: " + kBadLines +
                ":6: not of the form OID|TAG|VALUE\n");

  Client c40("127.0.0.40");
  auto answer = c40.Get(kSysDescr);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->RequestID, 77);
  EXPECT_EQ(Text(*answer), "Recording agent test");
  answer = c40.Get(".1.3.6.1.2.1.1.6.0");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(Text(*answer), "lab");

  Client c41("127.0.0.41");
  answer = c41.Get(kSysDescr);
  ASSERT_TRUE(answer.has_value());
  EXPECT_THAT(Text(*answer), HasSubstr("Brother NC-6800h"));
  // The wrong community gets no answer at all.
  EXPECT_FALSE(c41.Get(kSysDescr, 300, "private").has_value());
}

// A share of 0.2 is one member in 1 / 0.2 = 5. A silent member still uses up its turn in the list
// of recordings: member 5 gets recording 5 % 2 = 1, the Sharp, just as it would if member 4 had
// answered.
TEST(RecordingAgent, FleetServesRecordingsInTurnWithEveryFifthSilent) {
  auto agent = RecordingAgent::StartWithArgs(
      {"--fleet", "127.0.0.40", "--count", "6", "--recordings",
       kBrother + "," + kSharp, "--silent-share", "0.2"});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  // Members 4 (127.0.0.44) and 9, ... are silent; the rest alternate.
  const std::vector<std::string> expect = {"Brother", "SHARP", "Brother",
                                           "SHARP", "",        "SHARP"};
  for (size_t i = 0; i < expect.size(); ++i) {
    const std::string ip = "127.0.0." + std::to_string(40 + i);
    SCOPED_TRACE(ip);
    Client c(ip);
    // A silent member costs the whole timeout, so its wait is short; for the others the second is
    // only an upper limit, since Get returns as soon as the answer is in.
    auto answer = c.Get(kSysDescr, expect[i].empty() ? 300 : 1000);
    if (expect[i].empty()) {
      EXPECT_FALSE(answer.has_value());
    } else {
      ASSERT_TRUE(answer.has_value());
      EXPECT_THAT(Text(*answer), HasSubstr(expect[i]));
    }
  }
}

TEST(RecordingAgent, SurvivesABurstOfGarbageAndStillAnswers) {
  auto agent = RecordingAgent::Start({{"127.0.0.42", kBrother}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  Client c("127.0.0.42");
  // The seed is fixed, so every run sends the same burst and a failure can be repeated.
  std::mt19937 rng(20240611);
  const Bytes good = Client::GetRequest(kSysDescr);
  std::vector<Bytes> burst;
  // Random bytes of every size up to the largest datagram.
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{100},
                      size_t{1500}, size_t{65507}}) {
    // Size 0 goes out as an empty datagram, and 65507 is 65535 less 20 bytes of IP header and 8 of
    // UDP header.
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    burst.push_back(b);
  }
  // Every prefix of a good request, and good requests with bytes flipped.
  for (size_t n = 0; n < good.size(); ++n) {
    // n stops one short of good.size(), so the complete request is not among the prefixes.
    burst.emplace_back(good.begin(), good.begin() + n);
  }
  for (int i = 0; i < 2000; ++i) {
    Bytes b = good;
    // The three positions may coincide and a new byte may equal the old one, so at most three
    // bytes change. Some of these requests stay valid and are answered.
    for (int k = 0; k < 3; ++k) b[rng() % b.size()] = uint8_t(rng());
    burst.push_back(b);
  }
  // A sequence that claims a huge length, and a GetBulk asking for 2^31-1
  // repetitions of many columns.
  burst.push_back({0x30, 0x84, 0x7f, 0xff, 0xff, 0xff, 0x02, 0x01, 0x01});
  SnmpPacket bulk;
  bulk.Community = "public";
  bulk.PDUType = snmp::PduType::kGetBulkRequest;
  // In a GetBulk the max-repetitions number sits where other PDUs carry the error index, so it is
  // set through that field.
  bulk.ErrorIndex = INT32_MAX;
  for (int i = 0; i < 50; ++i) {
    bulk.Variables.push_back({".1.3", Asn1BER::kNull, snmp::NoValue{}});
  }
  burst.push_back(*snmp::EncodeMessage(bulk));
  for (const Bytes& b : burst) c.Send(b);
  // Drain the answers to mutated requests that still decoded.
  while (c.Receive(200).has_value()) {
  }

  // With WNOHANG, waitpid returns 0 while the child is still running and its pid once it has
  // ended. This tells an agent that died apart from one that merely fails to answer the request
  // below.
  int status = 0;
  ASSERT_EQ(::waitpid((*agent)->pid(), &status, WNOHANG), 0)
      << "the agent ended";
  auto answer = c.Get(kSysDescr);
  ASSERT_TRUE(answer.has_value());
  EXPECT_THAT(Text(*answer), HasSubstr("Brother NC-6800h"));
}

TEST(RecordingAgent, EndsCleanlyOnSigterm) {
  auto agent = RecordingAgent::Start({{"127.0.0.43", kBrother}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  // Stop() returns a wait status, not an exit code. WIFEXITED is false for a process killed by the
  // signal itself, so the two checks together require that the program ended through a normal exit
  // with code 0.
  const int status = (*agent)->Stop();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The address is free again.
  auto again = RecordingAgent::Start({{"127.0.0.43", kBrother}});
  EXPECT_TRUE(again.ok()) << again.error().message();
}

TEST(RecordingAgent, ABadCommandLineOrFileIsOneErrorLineAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Where the expected text is just an option's name, only the mention of that option is checked
  // and not the wording around it. An empty address before the equals sign is refused with the
  // same message as an argument without one.
  const std::vector<Case> cases = {
      {{}, "give either ADDR=FILE arguments or --fleet"},
      {{"127.0.0.44"}, "\"127.0.0.44\" is not ADDR=FILE"},
      {{"=" + kBrother}, "\"=" + kBrother + "\" is not ADDR=FILE"},
      {{"127.0.0.44=" + kData + "/none.snmprec"},
       "cannot read " + kData + "/none.snmprec: No such file or directory"},
      {{"--max-response", "100", "127.0.0.44=" + kBrother}, "--max-response"},
      {{"--max-response", "many", "127.0.0.44=" + kBrother}, "--max-response"},
      {{"--no-such-option"}, "--no-such-option"},
      {{"--fleet", "127.0.0.44", "--recordings", kBrother},
       "--fleet needs --count N (N > 0) and --recordings"},
      {{"--fleet", "127.0.0", "--count", "2", "--recordings", kBrother},
       "bad address 127.0.0"},
      {{"--fleet", "127.0.0.44", "--count", "2", "--recordings",
        kBrother + ","},
       "--recordings has an empty file name"},
      {{"--fleet", "127.0.0.44", "--count", "2", "--recordings", kBrother,
        "--silent-share", "1.5"},
       "--silent-share"},
      {{"--fleet", "127.0.0.44", "--count", "1", "--recordings", kBrother,
        "127.0.0.45=" + kBrother},
       "give either ADDR=FILE arguments or --fleet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto agent = RecordingAgent::StartWithArgs(c.args);
    ASSERT_FALSE(agent.ok());
    const std::string& message = agent.error().message();
    // Start's error joins the exit status with what the program printed, so one string shows both.
    // Status 2 stands for a bad command line or file, as against status 1 for a failed bind in the
    // next test.
    EXPECT_THAT(message, HasSubstr("exited with status 2 before it was ready: "
                                   "recording-agent: error: "));
    EXPECT_THAT(message, HasSubstr(c.error));
    // One line of output.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  }
}

// The first agent has to stay alive until the second has tried to start, since it is what keeps
// the address in use.
TEST(RecordingAgent, AnAddressThatCannotBeBoundIsStatus1) {
  auto first = RecordingAgent::Start({{"127.0.0.45", kBrother}});
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto second = RecordingAgent::Start({{"127.0.0.45", kBrother}});
  ASSERT_FALSE(second.ok());
  EXPECT_THAT(second.error().message(),
              HasSubstr("exited with status 1 before it was ready: "
                        "recording-agent: error: bind 127.0.0.45:161: "
                        "Address already in use"));
}

}  // namespace
}  // namespace tallyjet::testing
