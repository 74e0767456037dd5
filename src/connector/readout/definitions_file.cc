/*
 * Turns the JSON text of device definitions into checked Definition values and merges them with a
 * built-in list. The text is gone over twice: a syntax pass that builds nothing, then a tree whose
 * elements are read one by one and compiled as a test. The reading functions call each other down
 * the nesting, passing along the dotted path of the field they are at, so a fault can name its
 * place. The first fault travels up as an Error, and ParseDefinitions puts the file and definition
 * in front of it.
 */
#include "connector/readout/definitions_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <utility>

#include "connector/readout/definitions_form.h"
#include "utils/quote.h"

namespace tallyjet::readout {
namespace {

using Json = nlohmann::ordered_json;

// Deep enough for every definition (six levels) with room to spare; deeper
// input is refused before a tree is built for it.
constexpr int kMaxDepth = 32;

// The error text in ReadVendor spells out the same four words, so a new unit has to be added in
// both places.
constexpr const char* kUnits[] = {"pages", "sheets", "jobs", "times"};

// Join("counters", "print") gives "counters.print"; at the top of a definition, where the field is
// empty, the key stands alone.
std::string Join(const std::string& field, std::string_view key) {
  return field.empty() ? std::string(key) : fmt::format("{}.{}", field, key);
}

// ---- The syntax pass -------------------------------------------------------

// Checks the syntax of the whole text without building a tree: nesting
// depth, keys given twice in one object, and nlohmann's own syntax errors.
// Keeps the first fault.
class SyntaxCheck : public nlohmann::json_sax<Json> {
 public:
  const std::string& fault() const { return fault_; }

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override {
    return Value();
  }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(true); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& k) override {
    Frame& f = frames_.back();
    // The tree built later holds one value per key, so a repeated key can be noticed only in this
    // pass. f.key still holds the previous member here, but Where() leaves out the innermost
    // frame, so the path stays right.
    if (!f.keys.insert(k).second) {
      return Fail(fmt::format("{}duplicate key {}", Where(), Quote(k)));
    }
    f.key = k;
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 5: ..."
    std::string_view what = ex.what();
    if (what.starts_with("[json.exception.")) {
      what.remove_prefix(std::min(what.size(), what.find("] ") + 2));
    }
    return Fail(std::string(what));
  }

 private:
  struct Frame {
    bool object;
    std::string key;             // the member being read, in an object
    size_t count = 0;            // the elements begun, in an array
    std::set<std::string> keys;  // the keys seen, in an object
  };

  // Only array elements are counted; a member of an object is tracked by its key. The count is
  // raised when an element begins, so it is the element's number from 1.
  bool Value() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().count;
    return true;
  }

  bool Open(bool object) {
    // A nested object or array is itself an element of its parent, so it is counted before its own
    // frame goes on the stack.
    Value();
    // Tested before the push: with 32 frames open the next one is refused, so 32 levels pass and
    // the 33rd fails.
    if (frames_.size() >= kMaxDepth) {
      return Fail(
          fmt::format("{}nesting deeper than {} levels", Where(), kMaxDepth));
    }
    frames_.push_back(Frame{.object = object});
    return true;
  }

  bool Close() {
    frames_.pop_back();
    return true;
  }

  // "definition #2: counters.print: " for a fault inside the second
  // element of the top-level array; "" at the top.
  std::string Where() const {
    if (frames_.empty() || frames_[0].object) return "";
    std::string out = fmt::format("definition #{}: ", frames_[0].count);
    std::string field;
    // The innermost frame is left out because the fault is about that object or array as a whole.
    // With frames for the top array, a definition at "counters", its counters at "vendor", an
    // array with one element begun, and that element, the field becomes "counters",
    // "counters.vendor", then "counters.vendor[0]".
    for (size_t i = 1; i + 1 < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      field = f.object ? Join(field, f.key)
                       : fmt::format("{}[{}]", field, f.count - 1);
    }
    return field.empty() ? out : out + field + ": ";
  }

  // The false goes back through the callback to sax_parse, which stops there and returns false
  // itself.
  bool Fail(std::string fault) {
    if (fault_.empty()) fault_ = std::move(fault);
    return false;
  }

  std::vector<Frame> frames_;
  std::string fault_;
};

// ---- Reading one definition ------------------------------------------------

Error WrongType(const std::string& field, const char* expected, const Json& v) {
  // The field is empty only for the definition element itself. A number given for a counter reads
  // "counters.print.total: expected a string, got number".
  const std::string what =
      fmt::format("expected {}, got {}", expected, v.type_name());
  return Error(field.empty() ? what : field + ": " + what);
}

Error UnknownKey(const std::string& field, const std::string& key) {
  return Error(field.empty()
                   ? fmt::format("unknown key {}", Quote(key))
                   : fmt::format("{}: unknown key {}", field, Quote(key)));
}

Result<void> ReadText(const Json& v, const std::string& field,
                      std::string* out) {
  // A JSON null is refused like any other non-string; a text is left out by leaving out its key.
  if (!v.is_string()) return WrongType(field, "a string", v);
  *out = v.get_ref<const std::string&>();
  return {};
}

Result<void> ReadTexts(const Json& v, const std::string& field,
                       std::vector<std::string>* out) {
  if (!v.is_array()) return WrongType(field, "an array", v);
  for (size_t i = 0; i < v.size(); ++i) {
    std::string text;
    Result<void> r = ReadText(v[i], fmt::format("{}[{}]", field, i), &text);
    if (!r.ok()) return r;
    out->push_back(std::move(text));
  }
  return {};
}

// Hands each member of the object `v` to member(key, value, field), which
// answers false for a key it does not know.
template <typename F>
Result<void> ReadObject(const Json& v, const std::string& field, F&& member) {
  if (!v.is_object()) return WrongType(field, "an object", v);
  for (const auto& [key, value] : v.items()) {
    // Members come in file order, since the tree is an ordered_json, so the fault reported is the
    // first one in the object. An error from the callback passes through unchanged, because it
    // already carries the member's path; an unknown key is reported with the path of the object
    // around it.
    Result<bool> known = member(key, value, Join(field, key));
    if (!known.ok()) return known.error();
    if (!*known) return UnknownKey(field, key);
  }
  return {};
}

Result<void> ReadVendor(const Json& v, const std::string& field,
                        std::vector<devices::counterDefVendor>* out) {
  if (!v.is_array()) return WrongType(field, "an array", v);
  for (size_t i = 0; i < v.size(); ++i) {
    // Starts as pages, which stands when the object has no "unit" key. Neither "name" nor
    // "expression" is demanded here.
    devices::counterDefVendor k{
        .Name = "", .Type = devices::kPages, .Expression = ""};
    Result<void> r = ReadObject(
        v[i], fmt::format("{}[{}]", field, i),
        [&k](const std::string& key, const Json& value,
             const std::string& at) -> Result<bool> {
          Result<void> r;
          if (key == "name") {
            r = ReadText(value, at, &k.Name);
          } else if (key == "expression") {
            r = ReadText(value, at, &k.Expression);
          } else if (key == "unit") {
            std::string unit;
            r = ReadText(value, at, &unit);
            // An empty unit fails this test too; only leaving out the key gives pages.
            if (r.ok() && std::find(std::begin(kUnits), std::end(kUnits),
                                    unit) == std::end(kUnits)) {
              r = Error(
                  fmt::format("{}: {} is not one of pages, sheets, jobs, times",
                              at, Quote(unit)));
            }
            // Runs even when r holds an error. The counter is then never stored, because the error
            // ends ReadVendor before push_back.
            k.Type = devices::counterType(unit);
          } else {
            return false;
          }
          if (!r.ok()) return r.error();
          return true;
        });
    if (!r.ok()) return r;
    out->push_back(std::move(k));
  }
  return {};
}

// Reads a record of text fields (a counter group or the information items).
template <typename Record>
Result<void> ReadFields(const Json& v, const std::string& field, Record* out) {
  return ReadObject(v, field,
                    [out](const std::string& key, const Json& value,
                          const std::string& at) -> Result<bool> {
                      // The accepted keys come from the record's own list of names and member
                      // pointers, so a field added to that list is read without a change here.
                      for (const auto& [name, member] : Fields<Record>::kList) {
                        if (key != name) continue;
                        Result<void> r = ReadText(value, at, &(out->*member));
                        if (!r.ok()) return r.error();
                        return true;
                      }
                      // Must be if constexpr: the branch names out->Vendor, which need not exist
                      // in a record without vendor counters. For such a record "vendor" falls
                      // through to the unknown-key answer.
                      if constexpr (kHasVendor<Record>) {
                        if (key == "vendor") {
                          Result<void> r = ReadVendor(value, at, &out->Vendor);
                          if (!r.ok()) return r.error();
                          return true;
                        }
                      }
                      return false;
                    });
}

Result<void> ReadCounters(const Json& v, const std::string& field,
                          devices::CounterDef* out) {
  return ReadObject(v, field,
                    [out](const std::string& key, const Json& value,
                          const std::string& at) -> Result<bool> {
                      if (key == "vendor") {
                        Result<void> r = ReadVendor(value, at, &out->Vendor);
                        if (!r.ok()) return r.error();
                        return true;
                      }
                      // The callback cannot return from this function, so its outcome is carried
                      // out in `known`. It stays false when no group has the key's name, which
                      // ReadObject turns into an unknown-key error.
                      Result<bool> known = false;
                      ForEachGroup(*out, [&](const char* name, auto& group) {
                        if (key != name) return;
                        Result<void> r = ReadFields(value, at, &group);
                        known = r.ok() ? Result<bool>(true)
                                       : Result<bool>(r.error());
                      });
                      return known;
                    });
}

Result<void> ReadTag(const Json& v, const std::string& field,
                     std::vector<int>* out) {
  // Floating-point numbers fail this test even when whole, so 128.0 is refused.
  if (!v.is_number_integer()) return WrongType(field, "an integer", v);
  // The range is tested at full 64-bit width before the conversion to int. Otherwise 4294967424,
  // which is 2^32 + 128, could be cut down to 128 and pass. Negative numbers are stored signed and
  // fail the lower bound.
  const bool in_range = v.is_number_unsigned()
                            ? v.get<uint64_t>() <= 255
                            : v.get<int64_t>() >= 0 && v.get<int64_t>() <= 255;
  if (!in_range) {
    return Error(
        fmt::format("{}: {} is not a type tag (0 to 255)", field, v.dump()));
  }
  out->push_back(v.get<int>());
  return {};
}

Result<void> ReadProbe(const Json& v, const std::string& field,
                       ProbeSpec* out) {
  return ReadObject(v, field,
                    [out](const std::string& key, const Json& value,
                          const std::string& at) -> Result<bool> {
                      Result<void> r;
                      if (key == "oid") {
                        r = ReadText(value, at, &out->oid);
                      } else if (key == "noWhenTag") {
                        if (!value.is_array())
                          return WrongType(at, "an array", value);
                        // r.ok() in the condition stops the loop at the first bad tag, so a later
                        // good one cannot overwrite its error.
                        for (size_t i = 0; i < value.size() && r.ok(); ++i) {
                          r = ReadTag(value[i], fmt::format("{}[{}]", at, i),
                                      &out->no_when_tag);
                        }
                      } else {
                        return false;
                      }
                      if (!r.ok()) return r.error();
                      return true;
                    });
}

Result<Definition> ReadDefinition(const Json& v) {
  Definition d;
  // Tells a missing name from an empty one, as def.Name is empty in both cases.
  bool named = false;
  Result<void> r = ReadObject(
      v, "",
      [&](const std::string& key, const Json& value,
          const std::string& at) -> Result<bool> {
        devices::DeviceDef& def = d.def;
        Result<void> r;
        if (key == "name") {
          named = true;
          r = ReadText(value, at, &def.Name);
        } else if (key == "make") {
          r = ReadText(value, at, &def.Make);
        } else if (key == "model") {
          r = ReadText(value, at, &def.Model);
        } else if (key == "tables") {
          // The tables are kept inside Counters although their key stands beside "counters".
          // ReadCounters fills members in place without resetting the struct, so the two keys may
          // come in either order.
          r = ReadTexts(value, at, &def.Counters.SNMPTable);
        } else if (key == "counters") {
          r = ReadCounters(value, at, &def.Counters);
        } else if (key == "info") {
          r = ReadFields(value, at, &def.Info);
        } else if (key == "probe") {
          // emplace makes the probe exist as soon as the key is there, even if its object is
          // empty.
          r = ReadProbe(value, at, &d.probe.emplace());
        } else if (key == "supplyHook") {
          std::string hook;
          r = ReadText(value, at, &hook);
          // An empty name skips the lookup and leaves the hook as it was; a name that HookByName
          // does not know comes back null and is an error.
          if (r.ok() && !hook.empty()) {
            def.EnhanceSuppliesFunc = HookByName(hook);
            if (def.EnhanceSuppliesFunc == nullptr) {
              r = Error(fmt::format("{}: no supply hook is called {}", at,
                                    Quote(hook)));
            }
          }
        } else {
          return false;
        }
        if (!r.ok()) return r.error();
        return true;
      });
  if (!r.ok()) return r.error();
  // Tested after the whole object is read, since the name may stand anywhere in it. A fault in
  // another member is therefore reported before a missing name.
  if (!named) return Error("name: missing");
  if (d.def.Name.empty()) return Error("name: empty");
  return d;
}

// The definition's name as the file gives it, for error lines; "" when it
// has none.
std::string NameOf(const Json& v) {
  // Has to cope with an element of any shape, because it runs before ReadDefinition has checked
  // anything.
  if (!v.is_object()) return "";
  auto it = v.find("name");
  if (it == v.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// Errors of both loading functions are built here, so OneLine covers the path as well as texts
// taken from the file.
Error FileError(const std::string& path, const std::string& what) {
  return Error(OneLine(fmt::format("{}: {}", path, what)));
}

}  // namespace

Result<std::vector<Definition>> ParseDefinitions(
    std::string_view json, const std::string& path_for_messages) {
  const std::string& path = path_for_messages;
  // A text of exactly the limit is accepted. The test is needed here as well as in
  // LoadDefinitionsFile, because callers can pass text directly and a file can grow after its size
  // was taken.
  if (json.size() > kMaxDefinitionsFileBytes) {
    return FileError(path, fmt::format("file too large ({} bytes, at most {})",
                                       json.size(), kMaxDefinitionsFileBytes));
  }
  SyntaxCheck check;
  // Must come before the tree is built: it bounds the nesting and supplies the fault text. The
  // parse below is told not to throw and would give only a discarded value, with no reason.
  if (!Json::sax_parse(json, &check)) return FileError(path, check.fault());
  const Json doc = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array()) {
    return FileError(path,
                     fmt::format("expected an array of definitions, got {}",
                                 doc.type_name()));
  }

  std::vector<Definition> out;
  std::set<std::string> names;
  for (size_t i = 0; i < doc.size(); ++i) {
    // Taken before the checks, so that an element that fails them can still be named. Once
    // ReadDefinition succeeds it equals d->def.Name, which the duplicate test relies on.
    const std::string name = NameOf(doc[i]);
    auto fail = [&](const std::string& what) {
      return FileError(path, fmt::format("definition {} (#{}): {}", Quote(name),
                                         i + 1, what));
    };
    Result<Definition> d = ReadDefinition(doc[i]);
    if (!d.ok()) return fail(d.error().message());
    // A name already in the set has its definition in `out`, because any failure ends the load, so
    // the search finds it. If the third definition repeats the first one's name, the index is 0
    // and the message says #1.
    if (!names.insert(name).second) {
      const auto first =
          std::find_if(out.begin(), out.end(),
                       [&](const Definition& e) { return e.def.Name == name; });
      return fail(fmt::format("name: used by definition #{} as well",
                              first - out.begin() + 1));
    }
    // Compiled only to find faults such as a bad expression; the result is dropped and the
    // definition is returned as it was read.
    if (Result<CompiledDefinition> c = Compile(*d); !c.ok()) {
      return fail(c.error().message());
    }
    out.push_back(std::move(*d));
  }
  return out;
}

Result<std::vector<Definition>> LoadDefinitionsFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check
  // below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return FileError(path, fmt::format("cannot open: {}",
                                       std::generic_category().message(errno)));
  }
  // Closes the descriptor on every return below, including the error paths.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the one that is read even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    return FileError(path, fmt::format("cannot read: {}",
                                       std::generic_category().message(errno)));
  }
  // Comes before the size test because st_size is a content length only for a regular file. A
  // directory can be opened read-only and is turned away here.
  if (!S_ISREG(st.st_mode)) return FileError(path, "not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxDefinitionsFileBytes) {
    return FileError(path, fmt::format("file too large ({} bytes, at most {})",
                                       st.st_size, kMaxDefinitionsFileBytes));
  }

  // Read one byte past the limit, so that a file that grew since fstat is
  // still refused by ParseDefinitions.
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t have = 0;
  // Ends at end of file or once the limit is passed by one byte, which is enough for
  // ParseDefinitions to refuse the text.
  while (have <= kMaxDefinitionsFileBytes) {
    // An unchanged file of 100 bytes has a 101-byte buffer, which never fills. If it has grown,
    // the buffer goes to 202 bytes and so on, up to the limit plus one. Each resize adds at least
    // one byte, so read is never asked for zero bytes and a result of 0 means end of file.
    if (have == text.size()) {
      text.resize(std::min(text.size() * 2, kMaxDefinitionsFileBytes + 1));
    }
    const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    // A read interrupted by a signal is tried again; this has to come before the general failure
    // test.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return FileError(path,
                       fmt::format("cannot read: {}",
                                   std::generic_category().message(errno)));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  // Cuts off the unread rest of the buffer. Without this, a file of exactly the limit would count
  // one byte too many and be refused.
  text.resize(have);
  return ParseDefinitions(text, path);
}

std::vector<Definition> MergeDefinitions(
    std::vector<Definition> file_defs, const std::vector<Definition>& builtin) {
  std::set<std::string> names;
  // Only the file's names are collected, so built-in definitions are held back by the file and not
  // by each other.
  for (const Definition& d : file_defs) names.insert(d.def.Name);
  for (const Definition& d : builtin) {
    // Appending matters for the choice: FindCandidates keeps list order, so a file definition is
    // probed before a matching built-in one, and likewise comes first among those without a probe.
    if (!names.contains(d.def.Name)) file_defs.push_back(d);
  }
  return file_defs;
}

}  // namespace tallyjet::readout
