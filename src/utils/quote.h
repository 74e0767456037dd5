// Quote: a text in double quotes with backslash escapes, for printing values
// in literal form. Pure function; safe from any thread.
#ifndef TALLYJET_UTILS_QUOTE_H_
#define TALLYJET_UTILS_QUOTE_H_

#include <string>
#include <string_view>

namespace tallyjet {

// Returns `text` in double quotes. The double quote and the backslash get a
// backslash before them; \a \b \f \n \r \t \v get their short escapes; every
// other byte outside printable ASCII (space to tilde) is written as \xNN.
std::string Quote(std::string_view text);

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_QUOTE_H_
