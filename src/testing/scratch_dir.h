// ScratchDir: a folder of a test's own, made new under the test program's
// temporary folder and removed with everything in it when the ScratchDir
// goes. Tests only.
//
//   ScratchDir dir("deffile");
//   const std::string file = dir.Write("defs.json", text);
//   ... dir.path() + "/missing.json" ...
#ifndef TALLYJET_TESTING_SCRATCH_DIR_H_
#define TALLYJET_TESTING_SCRATCH_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace tallyjet::testing {

class ScratchDir {
 public:
  // A folder named `prefix` and six random characters; the test fails when
  // it cannot be made (path() is then empty).
  explicit ScratchDir(const std::string& prefix) {
    std::string pattern = ::testing::TempDir() + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    EXPECT_FALSE(path_.empty()) << "mkdtemp " << pattern << " failed";
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  // Writes `text` to the file `name` in the folder; returns its path.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::string path_;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_SCRATCH_DIR_H_
