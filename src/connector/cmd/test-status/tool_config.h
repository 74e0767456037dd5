// testToolConfig: the tool's parsed command line. A plain value, filled once
// at start-up and then only read.
#ifndef TALLYJET_CONNECTOR_CMD_TEST_STATUS_TOOL_CONFIG_H_
#define TALLYJET_CONNECTOR_CMD_TEST_STATUS_TOOL_CONFIG_H_

#include <string>
#include <utility>

namespace tallyjet::test_status {

class testToolConfig {
 public:
  // Not interactive, not looping, no host.
  testToolConfig() = default;

  // After the one-shot print, offer to collect again (no option q).
  void Interactive(bool on) { interactive_ = on; }
  bool IsInteractive() const { return interactive_; }

  // Run loop mode (option loop).
  void Loop(bool on) { loop_ = on; }
  bool IsLoop() const { return loop_; }

  // The printer's host name or address, handed to the collector unchanged.
  void TargetIPAddr(std::string ipaddr) { ipaddr_ = std::move(ipaddr); }
  const std::string& GetTargetIPAddr() const { return ipaddr_; }

 private:
  bool interactive_ = false;
  bool loop_ = false;
  std::string ipaddr_;
};

}  // namespace tallyjet::test_status

#endif  // TALLYJET_CONNECTOR_CMD_TEST_STATUS_TOOL_CONFIG_H_
