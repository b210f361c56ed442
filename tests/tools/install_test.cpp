// The install: what `cmake --install` puts where, the installed intro playing the show from
// another folder, the manual page, the desktop entry and the Debian package. Everything is
// installed into the test's own folder; the build's install script is copied there so that
// even its list of installed files is written there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tests/show/intro_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using intro_test::TempFolder;

struct Ran {
  int Status = -1;
  std::string Out, Err;
};

// Runs a shell command with its standard error kept in `scratch`.
Ran Shell(const std::string& command, const fs::path& scratch) {
  Ran ran;
  const fs::path err = scratch / "stderr.txt";
  std::FILE* pipe = popen((command + " 2>'" + err.string() + "'").c_str(), "r");
  if (!pipe) return ran;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    ran.Out.append(buffer, n);
  const int status = pclose(pipe);
  ran.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  ran.Err.assign(std::istreambuf_iterator<char>(in), {});
  return ran;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The build's install script, copied into `folder` with its list of installed files
// (install_manifest.txt) written there instead of into the build.
fs::path InstallScript(const fs::path& folder) {
  std::string script = Read(INTRO_BINARY_DIR "/cmake_install.cmake");
  const std::string manifest = "file(WRITE \"" INTRO_BINARY_DIR "/${CMAKE_INSTALL_MANIFEST}\"";
  const std::size_t at = script.find(manifest);
  EXPECT_NE(at, std::string::npos) << "the install script writes its list elsewhere";
  if (at != std::string::npos) {
    script.replace(at, manifest.size(),
                   "file(WRITE \"" + folder.string() + "/${CMAKE_INSTALL_MANIFEST}\"");
  }
  const fs::path copy = folder / "install.cmake";
  std::ofstream(copy) << script;
  return copy;
}

// What intro writes for a whole headless run with the frame hash, started in a fresh folder.
intro_test::RunResult HashRun(const fs::path& program, const fs::path& folder) {
  fs::create_directories(folder);
  intro_test::RunSpec spec;
  spec.Program = program.string();
  spec.Args = {"--yes", "--headless", "--hash"};
  return intro_test::RunIntro(folder, spec);
}

// The build's own run, to compare the installed programs with.
const intro_test::RunResult& BuildRun() {
  static const TempFolder folder;
  static const intro_test::RunResult run = HashRun(INTRO_OUTPUT_DIR "/intro", folder / "work");
  return run;
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.insert(line);
  }
  return lines;
}

TEST(Install, PutsEachFileWhereTheInstalledIntroFindsIt) {
  const TempFolder folder;
  const fs::path prefix = folder / "prefix";
  const Ran install = Shell("cmake -DCMAKE_INSTALL_PREFIX='" + prefix.string() + "' -P '" +
                                InstallScript(folder.Path()).string() + "'",
                            folder.Path());
  ASSERT_EQ(install.Status, 0) << install.Err;
  std::set<std::string> expected;
  for (const char* file :
       {"bin/intro", "libexec/intro/KOLVEN.MOD", "libexec/intro/intro-video.so",
        "share/man/man6/intro.6", "share/applications/intro.desktop",
        "share/icons/hicolor/64x64/apps/intro.png", "share/icons/hicolor/256x256/apps/intro.png",
        "share/doc/intro/LICENSE", "share/doc/intro/README.md"}) {
    expected.insert((prefix / file).string());
  }
  EXPECT_EQ(Lines(Read(folder / "install_manifest.txt")), expected);

  // Started from a folder of its own, the installed intro plays the show as the build's does,
  // and what it writes goes there, not into the install.
  const intro_test::RunResult installed = HashRun(prefix / "bin/intro", folder / "work");
  EXPECT_EQ(installed.ExitCode, 0) << installed.Err;
  EXPECT_NE(installed.Out.find("frame hash: "), std::string::npos) << installed.Out;
  EXPECT_EQ(installed.Out, BuildRun().Out);
  EXPECT_TRUE(fs::is_empty(folder / "work"));
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix / "libexec/intro"), {}), 2);
  // The video file's writer is found in the install too.
  const Ran version = Shell("'" + (prefix / "bin/intro").string() + "' --version", folder.Path());
  EXPECT_NE(version.Out.find("libavformat "), std::string::npos) << version.Out;
}

TEST(Install, ManualPageRendersWithoutWarnings) {
  if (!Have("man")) GTEST_SKIP() << "no man here";
  const TempFolder folder;
  const Ran man =
      Shell("MANWIDTH=80 man --warnings -l '" INTRO_BINARY_DIR "/man/intro.6'", folder.Path());
  EXPECT_EQ(man.Status, 0);
  EXPECT_EQ(man.Err, "");
  for (const char* text : {"INTRO(6)", "--video-size WxH", "KOLVEN.MOD", "EXIT STATUS"}) {
    EXPECT_NE(man.Out.find(text), std::string::npos) << text;
  }
}

TEST(Install, DesktopEntryIsValidAndOpensATerminal) {
  if (!Have("desktop-file-validate")) GTEST_SKIP() << "no desktop-file-validate here";
  const TempFolder folder;
  const std::string entry = INTRO_SOURCE_DIR "/show/intro.desktop";
  const Ran check = Shell("desktop-file-validate '" + entry + "'", folder.Path());
  EXPECT_EQ(check.Status, 0);
  EXPECT_EQ(check.Out + check.Err, "");
  // The prompt needs a terminal to be answered in.
  EXPECT_TRUE(Lines(Read(entry)).contains("Terminal=true"));
}

TEST(Install, DebianPackageHoldsWhatTheInstallPutsAndPlaysTheShow) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
    if (!Have(tool)) GTEST_SKIP() << "no " << tool << " here";
  }
  const TempFolder folder;
  // CPack runs the copied install script, for the prefix the package installs into.
  const fs::path script = InstallScript(folder.Path());
  std::ofstream(folder / "package.cmake")
      << "set(CMAKE_INSTALL_PREFIX /usr)\ninclude(\"" << script.string() << "\")\n";
  std::ofstream(folder / "cpack.cmake")
      << "include(\"" INTRO_BINARY_DIR "/CPackConfig.cmake\")\n"
      << "set(CPACK_INSTALL_CMAKE_PROJECTS \"\")\n"
      << "set(CPACK_INSTALL_SCRIPTS \"" << (folder / "package.cmake").string() << "\")\n"
      << "set(CPACK_PACKAGE_DIRECTORY \"" << (folder / "package").string() << "\")\n";
  const Ran cpack = Shell(
      "cd '" + folder.Path().string() + "' && cpack -G DEB --config cpack.cmake", folder.Path());
  ASSERT_EQ(cpack.Status, 0) << cpack.Out << cpack.Err;
  const fs::path deb = folder / "package/intro_1.0_amd64.deb";
  ASSERT_TRUE(fs::exists(deb)) << cpack.Out;

  // Its files are the install's, under /usr.
  const Ran list = Shell("dpkg-deb -c '" + deb.string() + "'", folder.Path());
  ASSERT_EQ(list.Status, 0) << list.Err;
  std::set<std::string> files;
  for (const std::string& line : Lines(list.Out)) {
    const std::string path = line.substr(line.rfind(' ') + 1);
    if (!path.ends_with("/")) files.insert(path.substr(1));  // "./usr/bin/intro"
  }
  EXPECT_EQ(files, Lines(Read(folder / "install_manifest.txt")));
  const Ran control = Shell("dpkg-deb -f '" + deb.string() + "' Depends", folder.Path());
  EXPECT_NE(control.Out.find("libxmp"), std::string::npos) << control.Out;
  // SDL is loaded, not linked: the package still depends on it.
  EXPECT_NE(control.Out.find("libsdl2-2.0-0"), std::string::npos) << control.Out;

  // Unpacked, its intro plays the show from any writable folder.
  const Ran unpack = Shell(
      "dpkg-deb -x '" + deb.string() + "' '" + (folder / "root").string() + "'", folder.Path());
  ASSERT_EQ(unpack.Status, 0) << unpack.Err;
  const intro_test::RunResult packaged = HashRun(folder / "root/usr/bin/intro", folder / "work");
  EXPECT_EQ(packaged.ExitCode, 0) << packaged.Err;
  EXPECT_EQ(packaged.Out, BuildRun().Out);
}

}  // namespace
