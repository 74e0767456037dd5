/*
 * Creates the shared logger and its options on first use and ties the options to flags.
 */
#include "tjlog/log.h"

namespace tallyjet::tjlog {

flagsT& SharedFlags() {
  // Never deleted, so logging at exit can still read it.
  static flagsT* flags = new flagsT;
  return *flags;
}

Logger& Shared() {
  static Logger* logger = New().release();
  return *logger;
}

void RegisterFlags(flags::FlagSet& set) {
  flagsT& f = SharedFlags();
  f.level = set.String("tjlog.level", "",
                       "Flag level (error, support, dev, none)");
  f.dev = set.Bool("tjlog.dev", false, "Shortcut to enabled dev level flag");
}

}  // namespace tallyjet::tjlog
