// Subcommand: one command of the tallyjet program (read, check,
// definitions, exporter): the options it adds to the command line, and what
// it does once the line is parsed. main.cc holds the table of them.
//
//   class Hello : public Subcommand {
//     CLI::App* Add(CLI::App& app) override {
//       CLI::App* sub = app.add_subcommand("hello", "Say hello");
//       sub->add_option("NAME", name_)->required();
//       return sub;
//     }
//     int Run() override { Print("hello " + name_ + "\n"); return 0; }
//     std::string name_;
//   };
//
// The program's exit statuses: 0 done and complete; 1 the printer could not
// be read at all (or the exporter could not serve); 2 a wrong command line,
// definitions file or config; 3 read, but the status (neither status object
// answered), some counters, items or supplies could not be. `check` answers with the plugin statuses instead (check.h).
#ifndef TALLYJET_CONNECTOR_CMD_TALLYJET_SUBCOMMAND_H_
#define TALLYJET_CONNECTOR_CMD_TALLYJET_SUBCOMMAND_H_

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>

namespace tallyjet::cmd {

inline constexpr int kExitUnreadable = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitIncomplete = 3;

class Subcommand {
 public:
  virtual ~Subcommand() = default;

  // Adds the command and its options to `app`; returns the command.
  virtual CLI::App* Add(CLI::App& app) = 0;

  // Runs the command once the line named it; returns the exit status.
  virtual int Run() = 0;

  // The exit status for a command line the parser refused after it named
  // this command; nothing lets the parser answer, as for every command.
  virtual std::optional<int> Refused(const CLI::ParseError&) {
    return std::nullopt;
  }
};

// Writes `text` to standard output as it is, and flushes it.
void Print(const std::string& text);

// Writes "tallyjet: <message>" and a line feed to standard error.
void PrintError(const std::string& message);

// The program's commands, each in a file of its own, in the order the
// program's help lists them.
std::unique_ptr<Subcommand> ReadCommand();         // read_command.cc
std::unique_ptr<Subcommand> CheckCommand();        // check_command.cc
std::unique_ptr<Subcommand> DefinitionsCommand();  // definitions_command.cc
std::unique_ptr<Subcommand> ExporterCommand();     // exporter_command.cc

}  // namespace tallyjet::cmd

#endif  // TALLYJET_CONNECTOR_CMD_TALLYJET_SUBCOMMAND_H_
