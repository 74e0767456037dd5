/*
 * Writes the message by its length, as a string_view need not be null-terminated, then leaves
 * through std::exit, which still runs atexit handlers.
 */
#include "utils/fatal_stop.h"

#include <cstdio>
#include <cstdlib>

namespace tallyjet {

void FatalStop(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(kFatalStopExitStatus);
}

}  // namespace tallyjet
