/*
 * Stores each option as a separately allocated Flag in a map sorted by name. Bool and String
 * register through Define and then fill in the value and its default text; the parser later finds
 * the same Flag with Lookup and overwrites the value, which the definer sees through the pointer
 * it was given.
 */
#include "utils/flags/flag_set.h"

#include <cstdio>
#include <cstdlib>

namespace tallyjet::flags {

Flag* FlagSet::Define(const std::string& name, FlagKind kind,
                      const std::string& usage) {
  // Leaves an existing entry untouched, so inserted tells whether the name was free.
  auto [it, inserted] = flags_.try_emplace(name, std::make_unique<Flag>());
  if (!inserted) {
    std::fprintf(stderr, "flag redefined: %s\n", name.c_str());
    std::abort();
  }
  Flag* flag = it->second.get();
  flag->name = name;
  flag->usage = usage;
  flag->kind = kind;
  return flag;
}

const bool* FlagSet::Bool(const std::string& name, bool default_value,
                          const std::string& usage) {
  Flag* flag = Define(name, FlagKind::kBool, usage);
  flag->bool_value = default_value;
  flag->default_text = default_value ? "true" : "false";
  return &flag->bool_value;
}

const std::string* FlagSet::String(const std::string& name,
                                   const std::string& default_value,
                                   const std::string& usage) {
  Flag* flag = Define(name, FlagKind::kString, usage);
  flag->string_value = default_value;
  flag->default_text = default_value;
  return &flag->string_value;
}

Flag* FlagSet::Lookup(std::string_view name) {
  // The map's std::less<> lets a string_view be looked up without building a std::string.
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : it->second.get();
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : it->second.get();
}

FlagSet& CommandLine() {
  // Created on the first call, so static initializers in different source files can define options
  // whatever order they run in.
  static FlagSet* set = new FlagSet;
  return *set;
}

}  // namespace tallyjet::flags
