/*
 * Reads a small secret whole, with size and emptiness checks, and separately inspects a file's
 * permission bits; neither function calls the other.
 */
#include "connector/config/secret_file.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <fstream>

namespace tallyjet::config {

Result<std::string> ReadSecretFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(fmt::format("{}: cannot open the file", path));
  // One byte past the limit tells a file at the limit from a larger one.
  std::string text(kMaxSecretBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the end and fail bits, which is the normal case, so only
  // bad() counts as a read error.
  if (in.bad()) return Error(fmt::format("{}: cannot read the file", path));
  text.resize(static_cast<size_t>(in.gcount()));
  // The size is tested before the line feed is dropped, so 4096 bytes plus a line feed are
  // refused.
  if (text.size() > kMaxSecretBytes) {
    return Error(
        fmt::format("{}: larger than {} bytes", path, kMaxSecretBytes));
  }
  if (text.ends_with('\n')) text.pop_back();
  if (text.empty()) return Error(fmt::format("{}: the file is empty", path));
  return text;
}

std::optional<std::string> ExposedSecretWarning(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // Only read bits count: 0640 gives the warning, 0620 does not.
  if ((st.st_mode & (S_IRGRP | S_IROTH)) == 0) return std::nullopt;
  // The mask drops the file type bits, so 0100644 prints as 0644.
  return fmt::format(
      "{} holds a secret and other users can read it (mode {:04o}); make it "
      "0600 or hand it to the service as a credential",
      path, st.st_mode & 07777);
}

}  // namespace tallyjet::config
