// The README and the pages of docs/: every link and picture is there, and every command the
// README shows is one that exists: run.sh's modes, intro's options (run up to the prompt),
// the build's targets.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "tests/show/intro_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
const fs::path Source = INTRO_SOURCE_DIR;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A heading's anchor as the code hosts make it: lower case, spaces to hyphens, other
// punctuation dropped.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

std::set<std::string> Anchors(const fs::path& page) {
  std::set<std::string> anchors;
  for (const std::string& line : Lines(Read(page))) {
    if (line.starts_with("#")) anchors.insert(Anchor(line.substr(line.find(' ') + 1)));
  }
  return anchors;
}

TEST(Readme, EveryLinkAndPictureIsThere) {
  std::vector<fs::path> pages = {Source / "README.md"};
  for (const auto& entry : fs::directory_iterator(Source / "docs")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  const std::regex link(R"(\]\(([^)\s]+)\)|src="([^"]+)\")");
  for (const fs::path& page : pages) {
    const std::string text = Read(page);
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
      std::string target = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
      if (target.starts_with("http")) continue;
      SCOPED_TRACE(page.filename().string() + ": " + target);
      std::string anchor;
      if (const std::size_t hash = target.find('#'); hash != std::string::npos) {
        anchor = target.substr(hash + 1);
        target.erase(hash);
      }
      const fs::path file = target.empty() ? page : page.parent_path() / target;
      EXPECT_TRUE(fs::exists(file));
      if (!anchor.empty()) {
        EXPECT_TRUE(Anchors(file).contains(anchor));
      }
    }
  }
}

// The words of a command, without its comment; no word of ours has a quote or a #.
std::vector<std::string> Words(const std::string& command) {
  std::istringstream in(command.substr(0, command.find('#')));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string BuildTargets() {
  std::string out;
  std::FILE* pipe = popen("cmake --build '" INTRO_BINARY_DIR "' --target help 2>/dev/null", "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(Readme, EveryCommandIsOneThatExists) {
  // run.sh's modes are the patterns of its case.
  std::set<std::string> modes;
  const std::regex pattern(R"(^\s+([a-z|]+)\)\s*$)");
  for (const std::string& line : Lines(Read(Source / "run.sh"))) {
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) continue;
    std::istringstream alternatives(m[1].str());
    for (std::string mode; std::getline(alternatives, mode, '|');) modes.insert(mode);
  }
  ASSERT_FALSE(modes.empty());
  const std::string targets = BuildTargets();

  int intros = 0;
  for (const std::string& line : Lines(Read(Source / "README.md"))) {
    if (!line.starts_with("    ") || line.starts_with("     ")) continue;
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    SCOPED_TRACE(line);
    const std::string& program = words[0];
    if (program == "./run.sh") {
      ASSERT_GE(words.size(), 2u);
      EXPECT_TRUE(modes.contains(words[1])) << "run.sh has no mode " << words[1];
    } else if (program == "./intro" || program == "intro") {
      // Taken up to the prompt by intro alone in an empty folder: options it did not know
      // would end it before the notice with exit code 2. Nothing is written before the show.
      ++intros;
      intro_test::TempFolder folder;
      const std::vector<std::string> args(words.begin() + 1, words.end());
      const intro_test::RunResult r = intro_test::RunIntro(folder.Path(), args, "n\n");
      EXPECT_NE(r.ExitCode, 2) << r.Err;
      EXPECT_TRUE(r.Out.starts_with(intro_test::Notice)) << r.Out << r.Err;
      EXPECT_TRUE(fs::is_empty(folder.Path()));
    } else if (program == "cmake" && words.size() >= 5 && words[1] == "--build" &&
               words[3] == "--target") {
      EXPECT_NE(targets.find("... " + words[4] + "\n"), std::string::npos)
          << "the build has no target " << words[4];
    } else {
      // Steps the install's test takes in a folder of its own (tests/tools/install_test).
      const bool known = program == "cd" || (program == "cmake" && words[1] == "--install") ||
                         program == "cpack" || (program == "sudo" && words[1] == "apt");
      EXPECT_TRUE(known) << "a command this test does not know";
    }
  }
  EXPECT_GT(intros, 0);
}

}  // namespace
