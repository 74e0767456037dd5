// Secrets kept in files of their own: an auth's `community_file`,
// `password_file` or `priv_password_file` (config.h), read as Prometheus
// reads its own *_file secrets, and the check that a file holding a secret
// is kept from other users.
//
//   Result<std::string> s = ReadSecretFile("/etc/tallyjet/office.community");
//   if (!s.ok()) ...   // "/etc/...: cannot open the file", never the content
//   if (auto w = ExposedSecretWarning(path)) tjlog::Supportf("{}", *w);
//
// Error texts name the path and never the file's content:
//   "<path>: cannot open the file", "<path>: cannot read the file",
//   "<path>: the file is empty", "<path>: larger than 4096 bytes".
// Pure functions of the file system; safe from any thread.
#ifndef TALLYJET_CONNECTOR_CONFIG_SECRET_FILE_H_
#define TALLYJET_CONNECTOR_CONFIG_SECRET_FILE_H_

#include <cstddef>
#include <optional>
#include <string>

#include "utils/result.h"

namespace tallyjet::config {

// A community or a password is a few dozen bytes; a file past this is not
// one.
inline constexpr size_t kMaxSecretBytes = 4096;

// The file's content with one trailing line feed removed (an editor's, or
// `echo`'s); any other byte is the secret's own. Empty content is an error.
Result<std::string> ReadSecretFile(const std::string& path);

// When a user other than the owner may read the file at `path` (its group
// or others have read permission), the line that says so:
//   "<path> holds a secret and other users can read it (mode 0644); make it
//    0600 or hand it to the service as a credential"
// Nothing when only the owner can read it or it cannot be examined.
std::optional<std::string> ExposedSecretWarning(const std::string& path);

}  // namespace tallyjet::config

#endif  // TALLYJET_CONNECTOR_CONFIG_SECRET_FILE_H_
