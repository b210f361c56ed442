// A fresh folder for a test, under the system's temporary folder, removed with everything
// in it when the test is done.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace intro_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "intro-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

  void Write(const std::string& name, const std::string& content,
             fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
    fs::permissions(path_ / name, perms);
  }
  // An executable shell script.
  void WriteScript(const std::string& name, const std::string& body) const {
    Write(name, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
  }
  bool Has(const std::string& name) const { return fs::exists(path_ / name); }

 private:
  fs::path path_;
};

}  // namespace intro_test
