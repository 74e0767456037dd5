/*
 * Binds the shared command-line options to the fields of ReadFlags and, once the line is parsed,
 * turns those raw values into definitions and read options. The conversions leave the fields
 * unchanged and must come after parsing, which fills them. Definitions() builds the list that
 * DefinitionKnown() searches, while Options() brings together the timeout, the version and the
 * SNMPv3 user.
 */
#include "connector/cmd/tallyjet/read_flags.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "connector/cmd/tallyjet/duration.h"
#include "connector/readout/definition_choice.h"
#include "connector/readout/definitions_file.h"
#include "utils/snmp/version_choice.h"

namespace tallyjet::cmd {

// CLI11 keeps references to these fields, so the struct must stay in place until parsing is done.
// Each capture_default_str() records the value its field holds at this moment for the help text.
void ReadFlags::AddTo(CLI::App* sub) {
  sub->add_option("--community", options.community, "SNMP community")
      ->capture_default_str();
  sub->add_option("--timeout", timeout,
                  "Budget of one request, split among its attempts")
      ->capture_default_str();
  sub->add_option("--retries", options.retries, "Retries of one request")
      ->check(CLI::Range(0, 20))
      ->capture_default_str();
  sub->add_option("--snmp-version", version, "auto (v2c, then v1), v2c, v1 or v3")
      ->check(CLI::IsMember({"auto", "v2c", "v1", "v3", "3"}))
      ->capture_default_str();
  v3.AddTo(sub);
  sub->add_option("--definitions", definitions_file,
                  "JSON file of further definitions");
  sub->add_option("--definition", definition,
                  "Use this definition without choosing");
}

Result<std::vector<readout::CompiledDefinition>> ReadFlags::Definitions() const {
  std::vector<readout::Definition> defs = readout::BuiltinDefinitions();
  if (!definitions_file.empty()) {
    Result<std::vector<readout::Definition>> mine =
        readout::LoadDefinitionsFile(definitions_file);
    if (!mine.ok()) return mine.error();
    defs = readout::MergeDefinitions(*mine, defs);
  }
  std::vector<readout::CompiledDefinition> out;
  for (const readout::Definition& d : defs) {
    // One definition that fails to compile ends the whole call, so the caller gets no partial
    // list; the error names the definition.
    Result<readout::CompiledDefinition> c = readout::CompileMatchers(d);
    if (!c.ok()) {
      return Error(fmt::format("definition \"{}\": {}", d.def.Name,
                               c.error().message()));
    }
    out.push_back(std::move(*c));
  }
  return out;
}

Result<readout::ReadOptions> ReadFlags::Options() const {
  Result<std::chrono::nanoseconds> t = ParseDuration(timeout);
  // "0" is a valid duration, so zero is refused here: "--timeout: must be above zero".
  if (!t.ok() || t->count() == 0) {
    return Error(fmt::format("--timeout: {}", t.ok() ? "must be above zero"
                                                     : t.error().message()));
  }
  readout::ReadOptions out = options;
  out.timeout = *t;
  // The option's own check lets only the known words through.
  out.version =
      snmp::ParseVersionChoice(version).value_or(snmp::VersionChoice::kAuto);
  // Asked for the other versions too, since User() also refuses SNMPv3 options given without v3;
  // with none given, the user is null.
  Result<std::shared_ptr<const snmp::UsmUser>> user =
      v3.User(out.version == snmp::VersionChoice::kV3);
  if (!user.ok()) return user.error();
  out.user = std::move(*user);
  if (!definition.empty()) out.definition = definition;
  return out;
}

Result<void> ReadFlags::DefinitionKnown(
    const std::vector<readout::CompiledDefinition>& defs) const {
  if (definition.empty()) return {};
  Result<const readout::CompiledDefinition*> d =
      readout::ForcedDefinition(defs, definition);
  if (!d.ok()) return d.error();
  return {};
}

std::string OneLine(const Error& error) {
  // Only line feeds at the end go; one inside the message stays.
  std::string message = error.message();
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

}  // namespace tallyjet::cmd
