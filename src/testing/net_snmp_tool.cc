/*
 * Runs one shell line through a pipe and returns all it prints; the tool's exit status is dropped,
 * so a failed run shows only in the text.
 */
#include "testing/net_snmp_tool.h"

#include <stdio.h>

#include <array>

namespace tallyjet::testing {

std::string RunNetSnmpTool(const std::string& tool, const std::string& args) {
  const std::string command = tool + " -m '' -LE 3 " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), pipe)) > 0;) {
    out.append(buf.data(), n);
  }
  ::pclose(pipe);
  return out;
}

}  // namespace tallyjet::testing
