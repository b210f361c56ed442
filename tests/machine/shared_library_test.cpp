// Finding a shared library as the loader would, and the version its file's name carries,
// without loading it.
#include "machine/shared_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using intro_test::TempFolder;

namespace {

// Sets an environment variable for a test's span, putting back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A file of the test's folder named `link`, leading to `target` there (made empty).
void Link(const TempFolder& folder, const std::string& link, const std::string& target) {
  std::ofstream(folder / target).put('\0');
  fs::create_symlink(target, folder / link);
}

TEST(SharedLibrary, TheVersionIsWhatTheRealFileNameCarriesPastTheSoname) {
  TempFolder folder;
  Link(folder, "libavutil.so.57", "libavutil.so.57.28.100");
  Link(folder, "libSDL2-2.0.so.0", "libSDL2-2.0.so.0.2600.5");
  Link(folder, "libwords.so.1", "libwords.so.1.beta");
  Link(folder, "libdots.so.1", "libdots.so.1..2");
  Link(folder, "libother.so.1", "libelse.so.1.2.3");
  std::ofstream(folder / "libplain.so.3").put('\0');
  const ScopedEnv only("INTRO_LIBRARY_DIR", folder.Path().string());
  struct Case {
    const char* Soname;
    const char* Version;
  };
  const Case cases[] = {
      {"libavutil.so.57", "57.28.100"},
      {"libSDL2-2.0.so.0", "0.2600.5"},
      {"libwords.so.1", ""},
      {"libdots.so.1", ""},
      {"libother.so.1", ""},
      {"libplain.so.3", ""},
      {"libmissing.so.1", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SharedLibraryFileVersion(c.Soname), c.Version) << c.Soname;
  }
  EXPECT_EQ(platform::FindSharedLibrary("libavutil.so.57"), (folder / "libavutil.so.57").string());
  EXPECT_EQ(platform::FindSharedLibrary("libmissing.so.1"), "");
}

// Without a folder of its own, the search goes through LD_LIBRARY_PATH (skipping what this
// program could not load) and then the loader's cache, which must lead to the very files
// the loader took for this test.
TEST(SharedLibrary, FoundWhereTheLoaderFindsIt) {
  const ScopedEnv noFolder("INTRO_LIBRARY_DIR", std::nullopt);
  TempFolder first, second;
  std::ofstream(first / "libfoo.so.1") << "not a library";
  fs::copy_file("/proc/self/exe", second / "libfoo.so.1.2.3");
  fs::create_symlink("libfoo.so.1.2.3", second / "libfoo.so.1");
  {
    const ScopedEnv paths("LD_LIBRARY_PATH", first.Path().string() + ":" + second.Path().string());
    EXPECT_EQ(platform::FindSharedLibrary("libfoo.so.1"), (second / "libfoo.so.1").string());
    EXPECT_EQ(platform::SharedLibraryFileVersion("libfoo.so.1"), "1.2.3");
  }
  {
    // A search that depends on the loader's own substitutions is left to the loader.
    const ScopedEnv paths("LD_LIBRARY_PATH", "$ORIGIN:" + second.Path().string());
    EXPECT_EQ(platform::FindSharedLibrary("libfoo.so.1"), "");
  }
  const ScopedEnv paths("LD_LIBRARY_PATH", std::nullopt);
  const auto loadedFrom = [](const void* address) {
    Dl_info info{};
    return dladdr(address, &info) && info.dli_fname ? fs::canonical(info.dli_fname) : fs::path();
  };
  const std::string xmp = platform::FindSharedLibrary("libxmp.so.4");
  ASSERT_FALSE(xmp.empty());
  EXPECT_EQ(fs::canonical(xmp), loadedFrom(reinterpret_cast<const void*>(&xmp_create_context)));
  const std::string libc = platform::FindSharedLibrary("libc.so.6");
  ASSERT_FALSE(libc.empty());
  EXPECT_EQ(fs::canonical(libc), loadedFrom(reinterpret_cast<const void*>(&std::getenv)));
  EXPECT_EQ(platform::FindSharedLibrary("libno-such-library.so.9"), "");
}

}  // namespace
