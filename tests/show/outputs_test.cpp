// INTRO's output files as a process: every path is judged before the prompt, nothing is
// created before the show starts, streams and links are written without being replaced,
// the child inherits none of our files, and a full disk is reported, never passed off as
// success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "show/credits.h"
#include "tests/show/intro_process.h"
#include "tests/support/test_module.h"

namespace {

using namespace intro_test;

const fs::path Extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
const std::string MusicLines =
    "Initializing Gus...\nFound a gus at base 544.\n"
    "Loading module... (if this fails we're probably out of mem !)\n";
const std::string Impossible = "Playing KOLVEN.MOD seems to be impossible...\n";

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every name under `folder`, with what it is and holds, to see that nothing changed.
std::set<std::string> Snapshot(const fs::path& folder) {
  std::set<std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::path& p = entry.path();
    std::string line = fs::relative(p, folder).string() + " ";
    if (entry.is_symlink()) {
      line += "link to " + fs::read_symlink(p).string();
    } else if (entry.is_regular_file()) {
      line += "file " + Contents(p);
    } else if (entry.is_directory()) {
      line += "folder";
    } else {
      line += "other";
    }
    seen.insert(line);
  }
  return seen;
}

// An output path that is refused is reported like a mistake in the options, before the
// prompt, and nothing is touched: not the path, not the module file.
TEST(Outputs, RefusedPathsEndBeforeThePromptWithExitCodeTwo) {
  struct Case {
    std::vector<std::string> Args;
    const char* Named;  // what the message names
  } cases[] = {
      {{"--wav", "folder"}, "folder"},
      {{"--wav", "dangling"}, "dangling"},
      {{"--wav", "missing/out.wav"}, "missing/out.wav"},
      {{"--wav", "file/out.wav"}, "file/out.wav"},
      {{"--timeline", "folder"}, "folder"},
      {{"--timeline", "no/such/folder/timeline.txt"}, "no/such/folder/timeline.txt"},
      {{"--frames", "file"}, "file"},
      {{"--frames", "fifo"}, "fifo"},
      {{"--frames", "missing/frames"}, "missing/frames"},
      {{"--frames", "dangling"}, "dangling"},
      // A later refusal keeps an earlier good output from being made.
      {{"--wav", "new.wav", "--frames", "new-frames", "--timeline", "folder"}, "folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    TempFolder folder;
    fs::create_directory(folder / "folder");
    folder.Write("folder/inside", "kept");
    folder.Write("file", "kept");
    fs::create_symlink("nowhere", folder / "dangling");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0666), 0);
    folder.WriteScript("KOLVEN.MOD", "echo ran > ran");
    const std::set<std::string> before = Snapshot(folder.Path());
    const RunResult r = RunIntro(folder.Path(), c.Args, "y\n");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(r.Err.starts_with("intro: ")) << r.Err;
    EXPECT_NE(r.Err.find(std::string("'") + c.Named + "'"), std::string::npos) << r.Err;
    EXPECT_EQ(Snapshot(folder.Path()), before);
  }
}

// A declined prompt or any failure of the start-up leaves every output path as it was: an
// earlier recording and timeline keep their bytes, no frames folder appears.
TEST(Outputs, StartUpThatEndsEarlyLeavesEveryOutputAlone) {
  struct Case {
    const char* Name;
    const char* Extractor;  // a script; none: no KOLVEN.MOD
    std::vector<std::string> Args;
    std::string Input;
    std::string After;
  } cases[] = {
      {"declined", "cp module 'KOLVEN.$$$'", {}, "n\n", "Ok...\n"},
      {"no extractor",
       nullptr,
       {"--yes"},
       "",
       "y\nError while decrunching KOLVEN.MOD (out of mem ?..)\n"},
      {"no module file",
       "exit 0",
       {"--yes"},
       "",
       "y\nError while decrunching KOLVEN.MOD (disk full ?..)\n"},
      {"heap too small",
       "cp module 'KOLVEN.$$$'",
       {"--yes", "--heap-size=300000"},
       "",
       "y\nSorry pal, this demo *eats* memory, even using a GUS\n"
       "for playback...  Free up at least 27000 more bytes.\n"
       "Starting with 600K (the compo limit) does the job.  You can use EMS.\n"
       "See ya in a minute !...\n"},
      {"module cannot be played",
       "echo 'not a module' > 'KOLVEN.$$$'",
       {"--yes"},
       "",
       "y\n" + MusicLines + Impossible},
  };
  const std::vector<std::uint8_t> module = BuildTestModule({{0}, 1, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    folder.Write("module", std::string(module.begin(), module.end()));
    if (c.Extractor) folder.WriteScript("KOLVEN.MOD", c.Extractor);
    folder.Write("out.wav", "an earlier recording");
    folder.Write("timeline.txt", "an earlier timeline");
    std::set<std::string> before = Snapshot(folder.Path());
    std::vector<std::string> args = {"--wav",  "out.wav",    "--frames",
                                     "frames", "--timeline", "timeline.txt"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const RunResult r = RunIntro(folder.Path(), args, c.Input);
    EXPECT_EQ(r.ExitCode, c.Input == "n\n" ? 0 : 1);
    EXPECT_EQ(r.Out, Notice + c.After);
    EXPECT_EQ(r.Err, c.Extractor ? "" : NotFound());
    std::set<std::string> after = Snapshot(folder.Path());
    std::erase_if(after, [](const std::string& e) { return e.starts_with("KOLVEN.$$$ "); });
    EXPECT_EQ(after, before);
  }
}

// A FIFO takes the recording as a stream and stays a FIFO; a symbolic link to a file stays
// a link and the file it names gets the timeline.
TEST(Outputs, StreamAndLinkAreWrittenWithoutBeingReplaced) {
  if (!fs::exists(Extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  TempFolder folder;
  fs::copy_file(Extractor, folder / "KOLVEN.MOD");
  ASSERT_EQ(mkfifo((folder / "audio").c_str(), 0666), 0);
  fs::create_directory(folder / "elsewhere");
  folder.Write("elsewhere/timeline.txt", "an earlier timeline");
  fs::create_symlink("elsewhere/timeline.txt", folder / "timeline.txt");
  std::string heard;
  std::thread reader([&] { heard = Contents(folder / "audio"); });
  const RunResult r =
      RunIntro(folder.Path(), {"--yes", "--wav", "audio", "--timeline", "timeline.txt"});
  reader.join();
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(fs::is_fifo(folder / "audio"));
  ASSERT_GT(heard.size(), 44u + 20'000'000u);
  EXPECT_EQ(heard.substr(0, 4), "RIFF");
  EXPECT_EQ(heard.substr(36, 8), std::string("data\xff\xff\xff\xff", 8));
  EXPECT_EQ((heard.size() - 44) % 4, 0u);
  ASSERT_TRUE(fs::is_symlink(folder / "timeline.txt"));
  const std::string timeline = Contents(folder / "elsewhere/timeline.txt");
  EXPECT_NE(timeline.find("credits.cpp"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "elsewhere"), {}), 1);
}

// The child program inherits no file of ours: it lists its descriptors, none of which may
// lead into the folder but the listing it writes itself.
TEST(Outputs, ChildInheritsNoFileOfOurs) {
  TempFolder folder;
  fs::copy_file(INTRO_MODULE_PATH, folder / "module");
  folder.WriteScript("KOLVEN.MOD", "ls -l /proc/self/fd > descriptors; cp module 'KOLVEN.$$$'");
  folder.Write("timeline.txt", "an earlier timeline");
  const RunResult r =
      RunIntro(folder.Path(), {"--yes", "--wav", "out.wav", "--timeline", "timeline.txt"});
  EXPECT_EQ(r.ExitCode, 0);
  const std::string listing = Contents(folder / "descriptors");
  ASSERT_NE(listing.find(" 0 -> "), std::string::npos) << listing;
  const std::string here = fs::canonical(folder.Path()).string();
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" 1 -> ") != std::string::npos) continue;  // the listing itself
    EXPECT_EQ(line.find(here), std::string::npos) << line;
  }
}

// A small file system of our own, mounted inside a test's folder: where the machine allows
// it (the superuser, mounting permitted). Filled up, it is a full disk.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directory(at_);
    if (geteuid() != 0) {
      why_ = "only the superuser may mount a file system";
    } else if (mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     (std::string("size=") + size + ",mode=0777").c_str()) != 0) {
      why_ = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return why_; }

  // Fills the file system until no `leave` bytes more fit.
  void Fill(std::size_t leave = 0) const {
    const int fd = open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, '\0');
    while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
    }
    close(fd);
    if (leave > 0) fs::resize_file(at_ / "filler", fs::file_size(at_ / "filler") - leave);
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

#define REQUIRE_SMALL_FILE_SYSTEM(disk) \
  if (!(disk).Mounted()) GTEST_SKIP() << (disk).WhyNot()

// Runs intro in `folder` with standard output going to the file `out` and standard error
// kept; input closed.
RunResult RunIntroInto(const fs::path& folder, std::vector<std::string> args, const fs::path& out) {
  const fs::path err = folder / "stderr.txt";
  std::vector<std::string> all = {INTRO_OUTPUT_DIR "/intro"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    close(0);
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  result.Err = Contents(err);
  fs::remove(err);
  return result;
}

// A timeline, a recording and the hash line that do not fit on the disk: a message on
// standard error, exit code 1, and no half-written file.
TEST(Outputs, FullDiskIsReportedWithExitCodeOne) {
  if (!fs::exists(Extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  TempFolder folder;
  SmallFileSystem disk(folder / "disk", "64k");
  REQUIRE_SMALL_FILE_SYSTEM(disk);
  fs::copy_file(Extractor, folder / "KOLVEN.MOD");
  disk.Fill();
  const struct {
    std::vector<std::string> Args;
    const char* Said;
  } cases[] = {
      {{"--timeline", "disk/timeline.txt"}, "timeline"},
      {{"--wav", "disk/out.wav"}, "disk/out.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    std::vector<std::string> args = {"--yes", "--headless"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const RunResult r = RunIntro(folder.Path(), args);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find(c.Said), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("No space left on device"), std::string::npos) << r.Err;
    EXPECT_TRUE(r.Out.ends_with(CreditsText())) << "the show should end in order";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "disk"), {}), 1) << "left behind";
    EXPECT_FALSE(fs::exists(folder / "KOLVEN.$$$"));
  }
  const RunResult r = RunIntroInto(folder.Path(), {"--yes", "--hash"}, folder / "disk/out.txt");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("cannot write the frame hash: No space left on device"), std::string::npos)
      << r.Err;
  // With room for the output the same run ends well.
  fs::remove(folder / "disk/filler");
  const RunResult fits = RunIntroInto(folder.Path(), {"--yes", "--hash"}, folder / "disk/out.txt");
  EXPECT_EQ(fits.ExitCode, 0) << fits.Err;
  EXPECT_NE(Contents(folder / "disk/out.txt").find("frame hash: "), std::string::npos);
}

// A module file shorter than its header says is not played: cut short by a full disk, or
// cut short by hand.
TEST(Outputs, ShortModuleFileIsImpossibleToPlay) {
  if (!fs::exists(Extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  const std::string module = Contents(INTRO_MODULE_PATH);
  ASSERT_EQ(module.size(), 74832u);
  {
    TempFolder folder;
    folder.Write("module", module.substr(0, module.size() - 1));
    folder.WriteScript("KOLVEN.MOD", "cp module 'KOLVEN.$$$'");
    const RunResult r = RunIntro(folder.Path(), {"--yes", "--headless"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, Notice + "y\n" + MusicLines + Impossible);
  }
  TempFolder folder;
  SmallFileSystem disk(folder / "disk", "72k");
  REQUIRE_SMALL_FILE_SYSTEM(disk);
  fs::create_symlink(Extractor, folder / "disk/KOLVEN.MOD");
  const RunResult r = RunIntro(folder / "disk", {"--yes", "--headless"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out, Notice + "y\n" + MusicLines + Impossible);
  // The file stays behind, as after every failure to play it: cut short by the full disk.
  ASSERT_TRUE(fs::exists(folder / "disk/KOLVEN.$$$"));
  const auto written = fs::file_size(folder / "disk/KOLVEN.$$$");
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, module.size());
}

}  // namespace
