// Output paths judged before the prompt: two outputs on one file, a file where the frames
// go, a frame's name that is not a file, names as long as a folder takes; and an open of a
// FIFO that the ending signals can interrupt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "machine/machine.h"
#include "machine/output_file.h"
#include "machine/signals.h"
#include "outputs/outputs.h"
#include "tests/show/intro_process.h"

namespace {

using namespace intro_test;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every run answers the prompt.
class OutputPaths : public ShowFolderTest {
 protected:
  RunResult Run(std::vector<std::string> args) {
    return ShowFolderTest::Run(std::move(args), "y\n");
  }
};

TEST_F(OutputPaths, TwoOutputsOnOneFileAreRefusedBeforeThePrompt) {
  folder_.Write("s.wav", "old");
  fs::create_symlink("s.wav", folder_ / "link.wav");
  fs::create_directory(folder_ / "D");
  fs::create_directory(folder_ / "sub");
  folder_.Write("D/frame-000005.png", "old frame");
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  } cases[] = {
      {{"--video", "same.mkv", "--wav", "same.mkv"}, "--wav and --video name the same file"},
      {{"--wav", "s.wav", "--timeline", "s.wav"}, "--wav and --timeline name the same file"},
      {{"--wav", "s.wav", "--timeline", "link.wav"}, "name the same file 'link.wav'"},
      {{"--wav", "new.wav", "--timeline", "sub/../new.wav"}, "name the same file"},
      {{"--frames", "D", "--wav", "D/frame-010112.png"}, "is the --frames folder or one of its"},
      {{"--frames", "D", "--timeline", "D/frame-000005.png"}, "is the --frames folder"},
      {{"--frames", "D", "--wav", "D"}, "is the --frames folder"},
      {{"--frames", "new", "--wav", "new"}, "is the --frames folder"},
      {{"--frames", "sub/../D", "--video", "D/frame-000001.png", "--video-format", "mkv"},
       "is the --frames folder"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.Args) line += arg + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args = {"--yes"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(folder_ / "s.wav"), "old");
    EXPECT_EQ(ReadFile(folder_ / "D/frame-000005.png"), "old frame");
    EXPECT_FALSE(folder_.Has("same.mkv") || folder_.Has("new.wav") || folder_.Has("new"));
  }
  // Names that only look alike are two outputs; /dev/null may take several.
  const RunResult apart = Run({"--yes", "--frames", "D", "--wav", "D/frame-1.png", "--timeline",
                               "D/s.wav", "--to", "0.05"});
  EXPECT_EQ(apart.ExitCode, 0) << apart.Err;
  EXPECT_TRUE(folder_.Has("D/frame-1.png") && folder_.Has("D/s.wav"));
  const RunResult null =
      Run({"--yes", "--wav", "/dev/null", "--timeline", "/dev/null", "--to", "0.05"});
  EXPECT_EQ(null.ExitCode, 0) << null.Err;
}

// A frame's name that holds a FIFO (or anything else that is not a file) is refused before
// the prompt instead of holding the show in its open.
TEST_F(OutputPaths, AFramesNameThatIsNotAFileIsRefused) {
  fs::create_directory(folder_ / "D");
  ASSERT_EQ(mkfifo((folder_ / "D/frame-010111.png").c_str(), 0600), 0);
  fs::create_directory(folder_ / "E");
  fs::create_directory(folder_ / "E/frame-000001.png");
  fs::create_directory(folder_ / "F");
  fs::create_symlink("nowhere", folder_ / "F/frame-000002.png");
  for (const std::string dir : {"D", "E", "F"}) {
    SCOPED_TRACE(dir);
    RunSpec spec;
    spec.Args = {"--yes", "--frames", dir, "--from", "144.43"};
    spec.Timeout = std::chrono::seconds(20);
    const RunResult r = RunIntro(folder_.Path(), spec);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("is there and is not a regular file"), std::string::npos) << r.Err;
  }
  // A screenshot there is refused with its reason, at once.
  std::vector<std::uint8_t> pixels(64000), dac(768);
  std::string error;
  EXPECT_FALSE(platform::SaveFramePng((folder_ / "D/frame-010111.png").string(), pixels.data(),
                                      dac.data(), error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A name as long as the folder takes gets its temporary file too; one longer is refused
// before the prompt.
TEST_F(OutputPaths, NamesAsLongAsTheFolderTakes) {
  const long longest = pathconf(folder_.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  const auto name = [&](long size, const std::string& end) {
    return std::string(static_cast<std::size_t>(size) - end.size(), 'n') + end;
  };
  for (const auto& [option, end] : std::vector<std::pair<std::string, std::string>>{
           {"--wav", ".wav"}, {"--timeline", ".txt"}, {"--video", ".mkv"}}) {
    SCOPED_TRACE(option);
    for (const long size : {longest - 11, longest}) {
      const std::string path = name(size, end);
      const RunResult r = Run({"--yes", option, path, "--to", "0.1"});
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_TRUE(folder_.Has(path));
      fs::remove(folder_ / path);
    }
    const RunResult tooLong = Run({"--yes", option, name(longest + 1, end), "--to", "0.1"});
    EXPECT_EQ(tooLong.ExitCode, 2);
    EXPECT_EQ(tooLong.Out, "");
  }
  // Nothing but the module's extractor is left: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), {}), 1);
}

// The open of a FIFO with no reader gives way to SIGTERM once the show has started.
TEST(StreamOutput, AnOpenWaitingForItsReaderEndsOnASignal) {
  TempFolder folder;
  const std::string fifo = (folder / "p.wav").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::Boot({});
    platform::InstallExitSignals();
    platform::InstallAbortSignals();
    platform::OutputFile output(fifo);
    std::string error;
    const bool checked = output.Check(error);
    const int fd = output.Open(error);
    _exit(!checked ? 3 : fd >= 0 ? 4 : platform::AbortRequested() == 143 ? 0 : 5);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGTERM);
  // Killed after a while if the open went on waiting; never once it has been waited for.
  std::mutex mutex;
  std::condition_variable done;
  bool ended = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return ended; })) {
      kill(child, SIGKILL);
    }
  });
  int status = 0;
  // Reaped only by waitpid below; WNOWAIT keeps the pid ours while the guard may still look.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  done.notify_all();
  guard.join();
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the open did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
