#include "utils/builtin_pattern.h"

#include <fmt/format.h>

#include "utils/fatal_stop.h"
#include "utils/quote.h"

namespace tallyjet {

const RE2& CompileBuiltinPattern(std::string_view text,
                                 const RE2::Options& options) {
  RE2::Options quiet = options;
  quiet.set_log_errors(false);  // the stop below says it once, on stderr
  const RE2* re = new RE2(re2::StringPiece(text.data(), text.size()), quiet);
  if (!re->ok()) {
    FatalStop(fmt::format("built-in pattern {} does not compile: {}",
                          Quote(text), re->error()));
  }
  return *re;
}

}  // namespace tallyjet
