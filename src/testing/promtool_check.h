// PromtoolCheck: pipes a text through `promtool check metrics`, the text
// format's own checker, which also lints names and help texts. For tests.
#ifndef TALLYJET_TESTING_PROMTOOL_CHECK_H_
#define TALLYJET_TESTING_PROMTOOL_CHECK_H_

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tallyjet::testing {

inline constexpr char kPromtool[] = "/usr/bin/promtool";

inline bool HavePromtool() { return access(kPromtool, X_OK) == 0; }

// promtool's exit status for `text` (0: accepted), or -1 when it could not
// be run. Its findings go to the test's output.
inline int PromtoolCheck(const std::string& text) {
  FILE* p = popen("/usr/bin/promtool check metrics 2>&1", "w");
  if (p == nullptr) return -1;
  const bool written = fwrite(text.data(), 1, text.size(), p) == text.size();
  const int status = pclose(p);
  if (!written || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_PROMTOOL_CHECK_H_
