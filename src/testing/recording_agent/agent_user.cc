/*
 * Turns colon-separated text into SNMPv3 users. The number of fields alone picks the security
 * level, and snmp::UsmUser::Make then judges the name and passwords. ReadAgentUsers passes each
 * user line to ParseAgentUser and stops at the first bad one, so a caller gets every user of the
 * file or an error.
 */
#include "testing/recording_agent/agent_user.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace tallyjet::testing {
namespace {

// Splits `text` at its first `max_parts - 1` colons.
std::vector<std::string_view> SplitFields(std::string_view text,
                                          size_t max_parts) {
  std::vector<std::string_view> parts;
  // Stopping one part short leaves later colons in the last field: with 5 parts,
  // "ops:SHA:a:AES:b:c" ends in "b:c".
  while (parts.size() + 1 < max_parts) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    parts.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  // Pushed even when empty, so fields[0] exists for empty text and "ops:SHA:" counts as three
  // fields.
  parts.push_back(text);
  return parts;
}

}  // namespace

Result<std::shared_ptr<const snmp::UsmUser>> ParseAgentUser(
    std::string_view text) {
  const std::vector<std::string_view> fields = SplitFields(text, 5);
  snmp::UsmUserSettings settings;
  settings.name = std::string(fields[0]);
  const auto fail = [&](const std::string& why) {
    return Error(fmt::format("v3 user{}{}: {}",
                             settings.name.empty() ? "" : " ", settings.name,
                             why));
  };
  switch (fields.size()) {
    case 1:
      settings.level = snmp::SecurityLevel::kNoAuthNoPriv;
      break;
    case 3:
      settings.level = snmp::SecurityLevel::kAuthNoPriv;
      break;
    case 5:
      settings.level = snmp::SecurityLevel::kAuthPriv;
      break;
    // Two or four fields: a protocol without its password.
    default:
      return fail(
          "give NAME, NAME:AUTH:AUTHPASS or NAME:AUTH:AUTHPASS:PRIV:PRIVPASS");
  }
  if (fields.size() >= 3) {
    const auto auth = snmp::ParseAuthProtocol(fields[1]);
    if (!auth) return fail("unknown authentication protocol");
    settings.auth = *auth;
    settings.auth_password = std::string(fields[2]);
  }
  if (fields.size() == 5) {
    const auto priv = snmp::ParsePrivProtocol(fields[3]);
    if (!priv) return fail("unknown privacy protocol");
    settings.priv = *priv;
    settings.priv_password = std::string(fields[4]);
  }
  Result<std::shared_ptr<const snmp::UsmUser>> user =
      snmp::UsmUser::Make(settings);
  if (!user.ok()) return fail(user.error().message());
  return user;
}

Result<std::vector<std::shared_ptr<const snmp::UsmUser>>> ReadAgentUsers(
    const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    return Error(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
  }
  std::vector<std::shared_ptr<const snmp::UsmUser>> users;
  std::string line;
  // Skipped lines count too, so the number in an error is the line's place in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    // getline leaves the '\r' of a CRLF line, which would otherwise join the name or the last
    // password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Result<std::shared_ptr<const snmp::UsmUser>> user = ParseAgentUser(line);
    if (!user.ok()) {
      return Error(
          fmt::format("{}:{}: {}", path, number, user.error().message()));
    }
    users.push_back(std::move(*user));
  }
  return users;
}

}  // namespace tallyjet::testing
