// recording-agent: serves snmprec recordings over SNMP v1/v2c, and v3 to
// the users it is given, one recording per address, all from one thread.
//
//   recording-agent [--community C] [--max-response BYTES] [--v1-only]
//                   [V3 USERS] ADDR=FILE...
//   recording-agent --fleet FIRST_ADDR --count N --recordings F1,F2,...
//                   [--silent-share S] [V3 USERS]
//
//   V3 USERS: [--v3-user NAME[:AUTH:AUTHPASS[:PRIV:PRIVPASS]]]...
//             [--v3-users FILE] [--v3-boots N]
//
// The first form serves each FILE on ADDR:161. The fleet form serves N
// consecutive IPv4 addresses from FIRST_ADDR, address i serving recording
// i mod k of the k given, with a share S of them silent (bound, never
// answering; see fleet.h for which). A file named twice is read once.
//
// Prints "ready" on stdout once every socket is bound; runs until SIGTERM
// or SIGINT and exits 0. Lines of a recording that cannot be read are
// skipped with a warning on stderr. A bad command line or an unreadable
// file prints one error line and exits 2; a socket that cannot be bound
// (not root, address taken) exits 1.
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "testing/recording_agent/agent_user.h"
#include "testing/recording_agent/fleet.h"
#include "testing/recording_agent/recording.h"
#include "testing/recording_agent/server.h"
#include "utils/snmp/snmp_defaults.h"

namespace tallyjet::testing {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct CommandLine {
  AgentOptions options;
  std::vector<std::string> endpoints;  // ADDR=FILE
  std::string fleet_first;
  size_t fleet_count = 0;
  std::string fleet_recordings;  // F1,F2,...
  double silent_share = 0;
  std::vector<std::string> v3_users;  // NAME:AUTH:AUTHPASS:PRIV:PRIVPASS
  std::string v3_users_file;
  int64_t v3_boots = 1;
};

void Say(const std::string& kind, const std::string& text) {
  std::fprintf(stderr, "recording-agent: %s: %s\n", kind.c_str(), text.c_str());
}

// Loads each file once; recordings named twice share one copy.
class RecordingCache {
 public:
  Result<std::shared_ptr<const Recording>> Get(const std::string& path) {
    auto it = loaded_.find(path);
    if (it != loaded_.end()) return it->second;
    std::vector<Recording::Issue> issues;
    Result<Recording> rec = Recording::Load(path, &issues);
    if (!rec.ok()) return rec.error();
    for (const Recording::Issue& issue : issues) {
      Say("warning", fmt::format("{}:{}: {}", path, issue.line, issue.message));
    }
    auto shared = std::make_shared<const Recording>(std::move(*rec));
    loaded_.emplace(path, shared);
    return shared;
  }

 private:
  std::map<std::string, std::shared_ptr<const Recording>> loaded_;
};

// The endpoints the command line asks for; errors are usage errors.
Result<std::vector<Endpoint>> Endpoints(const CommandLine& cl) {
  const bool fleet = !cl.fleet_first.empty();
  if (fleet == !cl.endpoints.empty()) {
    return Error("give either ADDR=FILE arguments or --fleet");
  }
  RecordingCache cache;
  std::vector<Endpoint> out;
  if (!fleet) {
    for (const std::string& arg : cl.endpoints) {
      const size_t eq = arg.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
        return Error(fmt::format("\"{}\" is not ADDR=FILE", arg));
      }
      auto rec = cache.Get(arg.substr(eq + 1));
      if (!rec.ok()) return rec.error();
      out.push_back({arg.substr(0, eq), *rec, false});
    }
    return out;
  }
  if (cl.fleet_count == 0 || cl.fleet_recordings.empty()) {
    return Error("--fleet needs --count N (N > 0) and --recordings");
  }
  auto addresses = FleetAddresses(cl.fleet_first, cl.fleet_count);
  if (!addresses.ok()) return addresses.error();
  std::vector<std::shared_ptr<const Recording>> recordings;
  for (size_t start = 0; start <= cl.fleet_recordings.size();) {
    size_t comma = cl.fleet_recordings.find(',', start);
    if (comma == std::string::npos) comma = cl.fleet_recordings.size();
    const std::string path = cl.fleet_recordings.substr(start, comma - start);
    start = comma + 1;
    if (path.empty()) return Error("--recordings has an empty file name");
    auto rec = cache.Get(path);
    if (!rec.ok()) return rec.error();
    recordings.push_back(*rec);
  }
  for (size_t i = 0; i < addresses->size(); ++i) {
    out.push_back({(*addresses)[i], recordings[i % recordings.size()],
                   IsSilent(i, cl.silent_share)});
  }
  return out;
}

// The v3 users the command line asks for; errors are usage errors.
Result<UsmAgentOptions> V3Options(const CommandLine& cl) {
  UsmAgentOptions out;
  out.boots = cl.v3_boots;
  for (const std::string& text : cl.v3_users) {
    auto user = ParseAgentUser(text);
    if (!user.ok()) return user.error();
    out.users.push_back(std::move(*user));
  }
  if (!cl.v3_users_file.empty()) {
    auto users = ReadAgentUsers(cl.v3_users_file);
    if (!users.ok()) return users.error();
    out.users.insert(out.users.end(), users->begin(), users->end());
  }
  std::set<std::string> names;
  for (const auto& user : out.users) {
    if (!names.insert(user->name()).second) {
      return Error(fmt::format("v3 user {} given twice", user->name()));
    }
  }
  return out;
}

// A fleet needs a descriptor per address: take all the system allows.
void RaiseFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int Main(int argc, char** argv) {
  CommandLine cl;
  CLI::App app("Serves snmprec recordings over SNMP on UDP port 161.",
               "recording-agent");
  app.add_option(
      "--community", cl.options.community,
      fmt::format("community to answer (default {})", snmp::kDefaultCommunity));
  app.add_option("--max-response", cl.options.max_response,
                 fmt::format("largest response in bytes (default {})",
                             snmp::kMaxMessageSize))
      ->check(CLI::Range(size_t{snmp::kMinMessageSize},
                         size_t{snmp::kMaxMessageSize}));
  app.add_flag("--v1-only", cl.options.v1_only,
               "answer SNMPv1 requests only, as with v2c switched off");
  app.add_option("--fleet", cl.fleet_first, "first IPv4 address of a fleet");
  app.add_option("--count", cl.fleet_count, "number of fleet addresses");
  app.add_option("--recordings", cl.fleet_recordings,
                 "recordings for the fleet, comma-separated");
  app.add_option("--silent-share", cl.silent_share,
                 "share of fleet addresses that never answer (0 to 1)")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option(
         "--v3-user", cl.v3_users,
         "SNMPv3 user NAME[:AUTH:AUTHPASS[:PRIV:PRIVPASS]] (repeatable)")
      ->allow_extra_args(false);  // one user each; ADDR=FILE may follow
  app.add_option("--v3-users", cl.v3_users_file,
                 "file of SNMPv3 users, one a line, as --v3-user");
  app.add_option("--v3-boots", cl.v3_boots,
                 "snmpEngineBoots of every address (default 1)")
      ->check(CLI::Range(int64_t{0}, kMaxEngineBoots));
  app.add_option("endpoints", cl.endpoints, "ADDR=FILE: serve FILE on ADDR");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    Say("error", e.what());
    return kExitUsage;
  }

  // SIGTERM and SIGINT arrive as a readable descriptor that stops the loop.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  const int stop_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (stop_fd < 0) {
    Say("error", fmt::format("signalfd: {}", std::strerror(errno)));
    return kExitFailure;
  }

  Result<std::vector<Endpoint>> endpoints = Endpoints(cl);
  if (!endpoints.ok()) {
    Say("error", endpoints.error().message());
    return kExitUsage;
  }
  Result<UsmAgentOptions> v3 = V3Options(cl);
  if (!v3.ok()) {
    Say("error", v3.error().message());
    return kExitUsage;
  }
  RaiseFileLimit();
  auto server = Server::Bind(std::move(*endpoints), cl.options, std::move(*v3));
  if (!server.ok()) {
    Say("error", server.error().message());
    return kExitFailure;
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  Result<void> run = (*server)->Run(stop_fd);
  if (!run.ok()) {
    Say("error", run.error().message());
    return kExitFailure;
  }
  return 0;
}

}  // namespace
}  // namespace tallyjet::testing

int main(int argc, char** argv) { return tallyjet::testing::Main(argc, argv); }
