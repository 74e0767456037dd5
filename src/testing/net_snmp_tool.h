// RunNetSnmpTool: one run of a net-snmp command-line tool (snmpget,
// snmpbulkwalk, ...), for tests that check an agent or our client against
// what net-snmp reads.
//
//   std::string out = RunNetSnmpTool(
//       "snmpget", "-v2c -c public -On 127.0.7.1 .1.3.6.1.2.1.1.1.0");
//   // ".1.3.6.1.2.1.1.1.0 = STRING: \"Linux ...\"\n"
//
// The tool runs through the shell with the arguments as written, reads no
// MIB files (-m '': names stay numeric) and writes only its errors to
// standard error (-LE 3: not informational lines such as "Created
// directory: ..."); the result is its standard output and error together,
// or "popen failed".
#ifndef TALLYJET_TESTING_NET_SNMP_TOOL_H_
#define TALLYJET_TESTING_NET_SNMP_TOOL_H_

#include <string>

namespace tallyjet::testing {

std::string RunNetSnmpTool(const std::string& tool, const std::string& args);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_NET_SNMP_TOOL_H_
