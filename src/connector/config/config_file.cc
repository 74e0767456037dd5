#include "connector/config/config_file.h"

#include <fstream>

#include <fmt/format.h>

#include "utils/quote.h"

namespace tallyjet::config {
namespace {

constexpr size_t kMaxEchoedKey = 64;

}  // namespace

Result<std::string> ReadConfigFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(fmt::format("{}: cannot open the file", path));
  // Read a piece at a time up to the limit: a buffer of the largest size
  // allowed, filled in advance, would be a mebibyte of resident memory at
  // every start for a file of a few hundred bytes.
  std::string text;
  char piece[16384];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    text.append(piece, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxConfigBytes) {
      return Error(
          fmt::format("{}: larger than {} bytes", path, kMaxConfigBytes));
    }
  }
  if (in.bad()) return Error(fmt::format("{}: cannot read the file", path));
  return text;
}

std::string FolderOf(std::string_view file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) return "";
  return std::string(file.substr(0, slash == 0 ? 1 : slash));
}

std::string ResolveIn(std::string_view folder, std::string_view path) {
  if (path.starts_with('/') || folder.empty()) return std::string(path);
  if (folder.ends_with('/')) return fmt::format("{}{}", folder, path);
  return fmt::format("{}/{}", folder, path);
}

std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
      out += c;
    } else {
      out += fmt::format("\\x{:02x}", b);
    }
  }
  return out;
}

std::string EchoKey(std::string_view key) {
  if (key.size() <= kMaxEchoedKey) return Quote(key);
  return Quote(key.substr(0, kMaxEchoedKey)) + "...";
}

}  // namespace tallyjet::config
