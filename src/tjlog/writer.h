// Writer: where log lines go. Write is called with one whole line under the
// logger's lock, so an implementation needs no lock of its own.
#ifndef TALLYJET_TJLOG_WRITER_H_
#define TALLYJET_TJLOG_WRITER_H_

#include <string_view>

namespace tallyjet::tjlog {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes `line` whole. Errors are ignored.
  virtual void Write(std::string_view line) = 0;
};

// Writes to a file descriptor with write(2), retrying short writes.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void Write(std::string_view line) override;

 private:
  const int fd_;
};

// The process's standard output. Never destroyed.
Writer* StandardOutput();

}  // namespace tallyjet::tjlog

#endif  // TALLYJET_TJLOG_WRITER_H_
