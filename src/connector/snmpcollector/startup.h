// Start-up of the collector package's device knowledge. The tool's main
// calls Startup() once, right after the log has registered its options and
// before the command line is read.
//
//   tjlog::RegisterFlags(flags::CommandLine());
//   snmpcollector::Startup();
//
// In order: the table-notation and object-notation patterns are compiled,
// then the supply vocabulary and the expression token pattern are built,
// the shared random source is seeded from the clock, and the fourteen
// built-in device definitions are registered (builtin_device_defs.h).
// A built-in pattern that does not compile, or a definition without a name
// or with a name registered before, stops the process with exit status 2
// and one line on standard error. A second call therefore stops the
// process too (every name is registered already).
//
// Runs on the start-up thread, before any other task exists.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_STARTUP_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_STARTUP_H_

namespace tallyjet::snmpcollector {

void Startup();

}  // namespace tallyjet::snmpcollector

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_STARTUP_H_
