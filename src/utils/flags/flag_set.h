// FlagSet: a set of named command-line options, and CommandLine(), the
// process-wide set on which every module defines its options at start-up,
// before the command line is parsed.
//
//   const bool* quiet = flags::CommandLine().Bool("q", false, "Non-interactive mode");
//   ... parse ...
//   if (*quiet) ...
//
// Options are defined on the start-up thread only; after parsing the set is
// only read. The set owns every value; the pointers it hands out stay valid
// for the set's life (the process-wide set is never destroyed).
#ifndef TALLYJET_UTILS_FLAGS_FLAG_SET_H_
#define TALLYJET_UTILS_FLAGS_FLAG_SET_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tallyjet::flags {

enum class FlagKind { kBool, kString };

// One defined option and its current value.
struct Flag {
  std::string name;
  std::string usage;  // help text
  FlagKind kind = FlagKind::kBool;
  bool bool_value = false;
  std::string string_value;
  // The value as defined, in text form ("false", "" ...): the option listing
  // shows a default only where it differs from the kind's zero value.
  std::string default_text;
};

class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Defines a boolean option and returns where its value lives. Defining a
  // name twice is a programming error and stops the process.
  const bool* Bool(const std::string& name, bool default_value,
                   const std::string& usage);

  // Defines a text option, likewise.
  const std::string* String(const std::string& name,
                            const std::string& default_value,
                            const std::string& usage);

  // The option of that name, or nullptr.
  Flag* Lookup(std::string_view name);
  const Flag* Lookup(std::string_view name) const;

  // Every option, in ascending byte order of the names.
  const std::map<std::string, std::unique_ptr<Flag>, std::less<>>& flags()
      const {
    return flags_;
  }

 private:
  Flag* Define(const std::string& name, FlagKind kind, const std::string& usage);

  std::map<std::string, std::unique_ptr<Flag>, std::less<>> flags_;
};

// The process-wide option set. Never destroyed.
FlagSet& CommandLine();

}  // namespace tallyjet::flags

#endif  // TALLYJET_UTILS_FLAGS_FLAG_SET_H_
