// LineReader: reads the operator's answers as lines, in bounded memory.
//
// A line ends at a line feed; a carriage return just before the line feed is
// dropped, and text after the last line feed is a last line. A line that,
// with its line end, does not fit in kMaxLine bytes ends the input as the end
// of input does, and so does a failed read. The reader never holds more than
// kMaxLine + 1 bytes, however long a line is.
//
//   LineReader in([](char* buf, size_t n) { return ::read(0, buf, n); });
//   while (std::optional<std::string> line = in.ReadLine()) ...
//
// One thread uses a reader at a time.
#ifndef TALLYJET_CONNECTOR_CMD_TEST_STATUS_LINE_READER_H_
#define TALLYJET_CONNECTOR_CMD_TEST_STATUS_LINE_READER_H_

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tallyjet::test_status {

class LineReader {
 public:
  static constexpr size_t kMaxLine = 65536;

  // Fills `buf` with up to `n` bytes; returns how many, 0 at the end of the
  // input, or -1 when reading failed.
  using ReadFn = std::function<ssize_t(char* buf, size_t n)>;

  explicit LineReader(ReadFn read);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line end, or nullopt once the input has ended
  // (end of input, a failed read or a line too long); from then on always
  // nullopt.
  std::optional<std::string> ReadLine();

 private:
  static constexpr size_t kCapacity = kMaxLine + 1;

  ReadFn read_;
  std::unique_ptr<char[]> buf_;
  size_t start_ = 0;    // first byte of the current line
  size_t scanned_ = 0;  // bytes before this hold no line feed
  size_t end_ = 0;      // one past the last byte read
  bool eof_ = false;
  bool ended_ = false;
};

}  // namespace tallyjet::test_status

#endif  // TALLYJET_CONNECTOR_CMD_TEST_STATUS_LINE_READER_H_
