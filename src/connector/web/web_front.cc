#include "connector/web/web_front.h"

#include <utility>

#include "utils/clock.h"

namespace tallyjet::web {

Result<WebFront> LoadWebFront(const std::string& path) {
  WebFront front;
  if (path.empty()) return front;
  Result<WebConfig> config = LoadWebConfig(path);
  if (!config.ok()) return config.error();
  front.config = std::move(*config);
  if (front.config.tls) {
    // The system clock times the looks at the certificate's files.
    Result<std::unique_ptr<TlsContext>> tls =
        TlsContext::Load(*front.config.tls, *SystemClock());
    if (!tls.ok()) return tls.error();
    front.tls = std::move(*tls);
  }
  return front;
}

}  // namespace tallyjet::web
