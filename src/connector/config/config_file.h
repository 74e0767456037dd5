// What our YAML config files (the exporter's config.h, web's
// web_config.h) share: the
// bounded read of the file, where the files they name are, and the shaping
// of the texts that their errors quote. Pure functions; safe from any thread.
//
//   Result<std::string> text = ReadConfigFile(path);
//   if (!text.ok()) ...   // "<path>: cannot open the file", ...
//
// Errors: "<path>: cannot open the file", "<path>: cannot read the file",
// "<path>: larger than 1048576 bytes".
#ifndef TALLYJET_CONNECTOR_CONFIG_CONFIG_FILE_H_
#define TALLYJET_CONNECTOR_CONFIG_CONFIG_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace tallyjet::config {

// A config file is a page of settings; anything past this is refused.
inline constexpr size_t kMaxConfigBytes = 1 << 20;

// The whole file at `path`, at most kMaxConfigBytes.
Result<std::string> ReadConfigFile(const std::string& path);

// `text` with every byte outside printable ASCII written as \xNN, so that
// a message quoting it (yaml-cpp's may quote a byte of the file) stays one
// printable line.
std::string OneLine(std::string_view text);

// The folder of `file`, where the paths it names start from: "" when it
// names none (the working folder), "/" for a file at the root.
std::string FolderOf(std::string_view file);

// `path` as a config names it: a relative one is taken from `folder`
// (FolderOf the config), an absolute one as it is.
std::string ResolveIn(std::string_view folder, std::string_view path);

// `key` quoted (utils/quote.h), cut to its first 64 bytes and "..." when
// longer: config keys are short words, and an error echoes no more.
std::string EchoKey(std::string_view key);

}  // namespace tallyjet::config

#endif  // TALLYJET_CONNECTOR_CONFIG_CONFIG_FILE_H_
