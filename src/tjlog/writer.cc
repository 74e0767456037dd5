#include "tjlog/writer.h"

#include <errno.h>
#include <unistd.h>

namespace tallyjet::tjlog {

void FdWriter::Write(std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    line.remove_prefix(static_cast<size_t>(n));
  }
}

Writer* StandardOutput() {
  static Writer* out = new FdWriter(STDOUT_FILENO);
  return out;
}

}  // namespace tallyjet::tjlog
