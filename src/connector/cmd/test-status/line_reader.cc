/*
 * Cuts a byte stream into lines inside one fixed buffer, moving the unfinished line to the front
 * before each refill. The positions keep the order start_ <= scanned_ <= end_, and scanned_ spares
 * a long line from being searched again after every read. Each break leaves the loop for good:
 * ended_ is set and no further read is made.
 */
#include "connector/cmd/test-status/line_reader.h"

#include <cstring>
#include <utility>

namespace tallyjet::test_status {

LineReader::LineReader(ReadFn read)
    : read_(std::move(read)), buf_(new char[kCapacity]) {}

std::optional<std::string> LineReader::ReadLine() {
  while (!ended_) {
    const char* begin = buf_.get();
    if (const void* lf = std::memchr(begin + scanned_, '\n', end_ - scanned_)) {
      const size_t at =
          static_cast<size_t>(static_cast<const char*>(lf) - begin);
      // The line feed counts: 65535 bytes plus the line feed fit, 65536 plus the line feed do not.
      if (at - start_ + 1 > kMaxLine) break;
      size_t stop = at;
      // The test against start_ keeps an empty line from looking at a byte of the line before.
      if (stop > start_ && begin[stop - 1] == '\r') --stop;
      std::string line(begin + start_, stop - start_);
      start_ = scanned_ = at + 1;
      return line;
    }
    scanned_ = end_;
    // Without a line feed in sight, kCapacity bytes are one byte too many for
    // any line.
    if (end_ - start_ == kCapacity) break;
    if (eof_) {
      if (start_ == end_) break;
      std::string line(begin + start_, end_ - start_);
      start_ = scanned_ = end_;
      return line;
    }
    // The line is shorter than kCapacity here, so after the move there is room for at least one
    // byte. A request for 0 bytes could return 0 and pass for the end of input.
    if (start_ > 0) {
      std::memmove(buf_.get(), begin + start_, end_ - start_);
      end_ -= start_;
      scanned_ = end_;
      start_ = 0;
    }
    const ssize_t n = read_(buf_.get() + end_, kCapacity - end_);
    if (n < 0) break;
    if (n == 0) {
      eof_ = true;
    } else {
      end_ += static_cast<size_t>(n);
    }
  }
  ended_ = true;
  return std::nullopt;
}

}  // namespace tallyjet::test_status
