// LogCapture: catches every line the shared logger writes while it lives,
// at a level of the test's choosing, and puts the shared logger back as it
// was when it goes. One LogCapture at a time; lines may come from any thread.
//
//   LogCapture log(tjlog::Level::kDev);
//   ... code under test ...
//   EXPECT_THAT(log.Lines(), ElementsAre(HasSubstr("DEV: Failed to get")));
#ifndef TALLYJET_TESTING_LOG_CAPTURE_H_
#define TALLYJET_TESTING_LOG_CAPTURE_H_

#include <string>
#include <vector>

#include "tjlog/log.h"
#include "utils/mutex.h"

namespace tallyjet::testing {

class LogCapture : public tjlog::Writer {
 public:
  explicit LogCapture(tjlog::Level level);
  ~LogCapture() override;

  void Write(std::string_view line) override;

  // Every line so far, each with its line feed.
  std::vector<std::string> Lines() EXCLUDES(mu_);
  // The lines with the trailing ` {"src":...}` object and line feed cut off.
  std::vector<std::string> Messages() EXCLUDES(mu_);
  void Clear() EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::vector<std::string> lines_ GUARDED_BY(mu_);
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_LOG_CAPTURE_H_
