// YamlFileReader: the base of the readers of the exporter's two YAML files
// (config.cc, web_config.cc): faults that name the file and the line, and
// a walk over a map's keys that refuses keys that are no word or come
// twice.
//
//   class Reader : YamlFileReader {
//     ... return Map(node, "auths", [&](const std::string& key,
//                                       const YAML::Node& k,
//                                       const YAML::Node& v) { ... });
//   };
//
// Faults: "<file>:<line>: <what>"; the walk's own are "a key of <where> is
// not a word" and "duplicate key <key> in <where>". ReadYamlText parses a
// file's text for a reader, yaml-cpp's exceptions made faults alike.
#ifndef TALLYJET_CONNECTOR_EXPORTER_YAML_FILE_READER_H_
#define TALLYJET_CONNECTOR_EXPORTER_YAML_FILE_READER_H_

#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "connector/exporter/config_file.h"
#include "utils/result.h"

namespace tallyjet::exporter {

class YamlFileReader {
 protected:
  explicit YamlFileReader(std::string_view file) : file_(file) {}

  Error Fail(const YAML::Node& at, std::string_view what) const {
    return Error(fmt::format("{}:{}: {}", file_, at.Mark().line + 1, what));
  }

  // Calls each(key, key node, value node) for every entry of `map` (named
  // `where` in faults) until one fails.
  template <typename Fn>
  Result<void> Map(const YAML::Node& map, std::string_view where, Fn each) const {
    std::set<std::string> seen;
    // An iterator's entry is a temporary: the range-for keeps it alive for
    // the body, and the nodes are copied out of it (they are handles).
    for (const auto& entry : map) {
      const YAML::Node k = entry.first;
      const YAML::Node v = entry.second;
      if (!k.IsScalar()) return Fail(k, fmt::format("a key of {} is not a word", where));
      const std::string key = k.Scalar();
      if (!seen.insert(key).second) {
        return Fail(k, fmt::format("duplicate key {} in {}", EchoKey(key), where));
      }
      if (Result<void> ok = each(key, k, v); !ok.ok()) return ok;
    }
    return {};
  }

  const std::string file_;
};

// Parses `text`, the file `file`'s, and returns read(root); a fault of the
// YAML itself is "<file>:<line>: <what>" (or "<file>: <what>").
template <typename Fn>
Result<void> ReadYamlText(std::string_view text, std::string_view file, Fn read) {
  try {
    return read(YAML::Load(std::string(text)));
  } catch (const YAML::Exception& e) {
    return Error(fmt::format("{}:{}: {}", file, e.mark.line + 1, OneLine(e.msg)));
  } catch (const std::exception& e) {
    return Error(fmt::format("{}: {}", file, OneLine(e.what())));
  }
}

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_YAML_FILE_READER_H_
