#include "testing/recording_agent/agent_user.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace tallyjet::testing {
namespace {

constexpr size_t kMaxUserName = 32;

// Splits `text` at its first `max_parts - 1` colons.
std::vector<std::string_view> SplitFields(std::string_view text,
                                          size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    parts.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  parts.push_back(text);
  return parts;
}

}  // namespace

Result<AgentUser> ParseAgentUser(std::string_view text) {
  const std::vector<std::string_view> fields = SplitFields(text, 5);
  AgentUser user;
  user.name = std::string(fields[0]);
  if (user.name.empty()) return Error("v3 user: no name");
  const auto fail = [&](const std::string& why) {
    return Error(fmt::format("v3 user {}: {}", user.name, why));
  };
  if (user.name.size() > kMaxUserName) {
    return fail("name longer than 32 octets");
  }
  if (fields.size() != 1 && fields.size() != 3 && fields.size() != 5) {
    return fail(
        "give NAME, NAME:AUTH:AUTHPASS or NAME:AUTH:AUTHPASS:PRIV:PRIVPASS");
  }
  if (fields.size() == 1) return user;
  // The protocol words are not echoed: a field out of place may be a
  // password.
  const auto auth = snmp::ParseAuthProtocol(fields[1]);
  if (!auth) return fail("unknown authentication protocol");
  user.auth = *auth;
  Result<snmp::SecretBytes> auth_ku = snmp::PasswordToKey(user.auth, fields[2]);
  if (!auth_ku.ok()) {
    return fail("authentication password: " + auth_ku.error().message());
  }
  user.auth_ku = std::move(*auth_ku);
  if (fields.size() == 3) return user;
  const auto priv = snmp::ParsePrivProtocol(fields[3]);
  if (!priv) return fail("unknown privacy protocol");
  user.priv = *priv;
  Result<snmp::SecretBytes> priv_ku = snmp::PasswordToKey(user.auth, fields[4]);
  if (!priv_ku.ok()) {
    return fail("privacy password: " + priv_ku.error().message());
  }
  user.priv_ku = std::move(*priv_ku);
  return user;
}

Result<std::vector<AgentUser>> ReadAgentUsers(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    return Error(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
  }
  std::vector<AgentUser> users;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Result<AgentUser> user = ParseAgentUser(line);
    if (!user.ok()) {
      return Error(
          fmt::format("{}:{}: {}", path, number, user.error().message()));
    }
    users.push_back(std::move(*user));
  }
  return users;
}

}  // namespace tallyjet::testing
