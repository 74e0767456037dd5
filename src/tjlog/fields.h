// Fields: a map of text keys to JSON values that a caller may pass among the
// arguments of a log call. The log sets its key "src" to the caller's
// position, and a line that carries a Fields argument ends at the message.
// A Fields value is not thread-safe: the caller must not share it during a
// log call.
#ifndef TALLYJET_TJLOG_FIELDS_H_
#define TALLYJET_TJLOG_FIELDS_H_

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>

namespace tallyjet::tjlog {

class Fields {
 public:
  Fields() = default;

  nlohmann::json& operator[](const std::string& key) { return map_[key]; }
  const nlohmann::json* Find(const std::string& key) const;

  // The map as a compact JSON object, keys in ascending order, no spaces.
  // A map that cannot be written as JSON (a text that is not UTF-8) gives
  // the empty text.
  std::string String() const;

 private:
  std::map<std::string, nlohmann::json> map_;
};

}  // namespace tallyjet::tjlog

template <>
struct fmt::formatter<tallyjet::tjlog::Fields> : fmt::formatter<std::string> {
  template <typename Ctx>
  auto format(const tallyjet::tjlog::Fields& f, Ctx& ctx) const {
    return fmt::formatter<std::string>::format(f.String(), ctx);
  }
};

#endif  // TALLYJET_TJLOG_FIELDS_H_
