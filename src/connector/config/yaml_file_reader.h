// YamlFileReader: the base of the readers of our YAML files (the
// exporter's config.cc, web's web_config.cc): faults that name the file and
// the line, a walk over a map's keys that refuses keys that are no word or
// come twice, and the one set of readers of a key's value (a string, true
// or false, a whole number, a duration, a word of a table, a file) that
// every file's reader uses, so that a value is read and refused alike in
// every file.
//
//   class Reader : YamlFileReader {
//     ... return Map(node, "auths", [&](const std::string& key,
//                                       const YAML::Node& k,
//                                       const YAML::Node& v) { ... });
//     ... return Bool(k, v, "modules.x.default_counters", m.default_counters);
//   };
//
// Faults: "<file>:<line>: <what>"; the walk's own are "a key of <where> is
// not a word" and "duplicate key <key> in <where>"; the value readers'
// are "<field> must be <what it must be>" (each reader says which).
// ReadYamlText parses a file's text for a reader, yaml-cpp's exceptions
// made faults alike.
#ifndef TALLYJET_CONNECTOR_CONFIG_YAML_FILE_READER_H_
#define TALLYJET_CONNECTOR_CONFIG_YAML_FILE_READER_H_

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "connector/config/config_file.h"
#include "utils/result.h"
#include "utils/round.h"

namespace tallyjet::config {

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

  // The value readers: each reads `v`, the value of key node `k` (named
  // `field` in faults), into `out`, which a fault leaves as it was.

  // Any scalar. Fault: "<field> must be a string".
  Result<void> String(const YAML::Node& k, const YAML::Node& v,
                      const std::string& field, std::string& out) const {
    if (!v.IsScalar()) return Fail(k, field + " must be a string");
    out = v.Scalar();
    return {};
  }

  // "true" or "false". Fault: "<field> must be true or false".
  Result<void> Bool(const YAML::Node& k, const YAML::Node& v,
                    const std::string& field, bool& out) const {
    const std::string word = v.IsScalar() ? v.Scalar() : "";
    if (word != "true" && word != "false") {
      return Fail(k, field + " must be true or false");
    }
    out = word == "true";
    return {};
  }

  // A whole number from `min` to `max`. Fault: "<field> must be a whole
  // number from <min> to <max>".
  Result<void> Int(const YAML::Node& k, const YAML::Node& v,
                   const std::string& field, int min, int max, int& out) const {
    int n = 0;
    if (!v.IsScalar() || !YAML::convert<int>::decode(v, n) || n < min ||
        n > max) {
      return Fail(k, fmt::format("{} must be a whole number from {} to {}",
                                 field, min, max));
    }
    out = n;
    return {};
  }

  // The longest duration Duration reads.
  static constexpr std::chrono::milliseconds kMaxDuration =
      std::chrono::hours(1);

  // A number of seconds, or a number with "ms", "s" or "m", from 1 ms to
  // kMaxDuration, to the nearest millisecond. Fault: "<field> must be a
  // duration from 1ms to 1h (\"5s\", \"500ms\", \"2m\")".
  Result<void> Duration(const YAML::Node& k, const YAML::Node& v,
                        const std::string& field,
                        std::chrono::milliseconds& out) const {
    const Error bad = Fail(
        k,
        field +
            " must be a duration from 1ms to 1h (\"5s\", \"500ms\", \"2m\")");
    if (!v.IsScalar()) return bad;
    std::string text = v.Scalar();
    double scale = 1000;
    if (text.ends_with("ms")) {
      scale = 1;
      text.resize(text.size() - 2);
    } else if (text.ends_with("s")) {
      text.resize(text.size() - 1);
    } else if (text.ends_with("m")) {
      scale = 60000;
      text.resize(text.size() - 1);
    }
    double number = 0;
    if (text.empty() || !(text[0] >= '0' && text[0] <= '9') ||
        !YAML::convert<double>::decode(YAML::Node(text), number) ||
        !std::isfinite(number)) {
      return bad;
    }
    const double ms = number * scale;
    if (ms < 1 || ms > static_cast<double>(kMaxDuration.count())) return bad;
    out = std::chrono::milliseconds(static_cast<int64_t>(RoundHalfAway(ms)));
    return {};
  }

  // One of the names of `words`, as the value it stands for. Fault:
  // "<field> must be <choices>".
  template <typename T, size_t N>
  Result<void> Word(const YAML::Node& k, const YAML::Node& v,
                    const std::string& field,
                    const std::array<std::pair<std::string_view, T>, N>& words,
                    T& out, std::string_view choices) const {
    const std::string word = v.IsScalar() ? v.Scalar() : "";
    for (const auto& [name, value] : words) {
      if (name == word) {
        out = value;
        return {};
      }
    }
    return Fail(k, fmt::format("{} must be {}", field, choices));
  }

  // The name of a file that can be read, a relative one taken from
  // `folder` (ResolveIn); `out` is the resolved path. Faults: "<field>
  // must be a file name", "<field>: cannot open <path>".
  Result<void> File(const YAML::Node& k, const YAML::Node& v,
                    const std::string& field, std::string_view folder,
                    std::string& out) const {
    if (!v.IsScalar() || v.Scalar().empty()) {
      return Fail(k, field + " must be a file name");
    }
    std::string path = ResolveIn(folder, v.Scalar());
    // access() rather than open(): a FIFO named here would block an open.
    if (access(path.c_str(), R_OK) != 0) {
      return Fail(k, fmt::format("{}: cannot open {}", field, OneLine(path)));
    }
    out = std::move(path);
    return {};
  }

  // The faults of a key that the file's format does not have, or has and
  // this reader does not serve.
  Error Unknown(const YAML::Node& k, const std::string& key,
                std::string_view where) const {
    return Fail(k, fmt::format("unknown key {} in {}", EchoKey(key), where));
  }
  Error Unsupported(const YAML::Node& k, std::string_view field) const {
    return Fail(k, fmt::format("{} is not supported", field));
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

}  // namespace tallyjet::config

#endif  // TALLYJET_CONNECTOR_CONFIG_YAML_FILE_READER_H_
