// INTRO's start-up as a process: the prompt's answers, the failure ends with their messages
// and exit codes, the base-port line from ULTRASND, and the options.
#include "show/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "machine/leftovers.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "outputs/outputs.h"
#include "tests/show/intro_process.h"

namespace {

using namespace intro_test;

const std::string ModuleFileName = "KOLVEN.$$$";
const std::string OutOfMem = "Error while decrunching KOLVEN.MOD (out of mem ?..)\n";
const std::string DiskFull = "Error while decrunching KOLVEN.MOD (disk full ?..)\n";
const std::string Ok = "Ok...\n";

std::string MusicLines(int port) {
  return "Initializing Gus...\nFound a gus at base " + std::to_string(port) +
         ".\nLoading module... (if this fails we're probably out of mem !)\n";
}
const std::string Impossible = "Playing KOLVEN.MOD seems to be impossible...\n";

// An extractor that writes a file the player cannot load.
void WriteGarbageExtractor(const TempFolder& folder) {
  folder.WriteScript("KOLVEN.MOD", "echo 'not a module' > 'KOLVEN.$$$'");
}

// The answer rules: what follows the prompt tells whether the program went on (a missing
// KOLVEN.MOD reports itself and ends with 1) or ended after "Ok..." with 0. The prompt is
// written only once.
TEST(Startup, AnswerRules) {
  struct Case {
    const char* Input;
    bool Continues;
  } cases[] = {
      {"y\n", true},
      {"Y\n", true},
      {"yes\n", true},
      {"y", true},  // the last line without a line break
      {"n\n", false},
      {"No thanks\n", false},
      {" y\nn\n", false},         // a leading space is no answer
      {"\ny\n", true},            // neither is an empty line
      {"x\n\n  yes\nY\n", true},  // any number of lines that are no answer
      {"", false},                // end of input counts as no
      {"maybe\n", false},         // ... also after lines that were no answer
      {"\n\n", false},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const RunResult r = RunIntro(folder.Path(), {"--headless"}, c.Input);
    SCOPED_TRACE(testing::Message() << "input '" << c.Input << "'");
    EXPECT_EQ(r.ExitCode, c.Continues ? 1 : 0);
    EXPECT_EQ(r.Out, Notice + (c.Continues ? OutOfMem : Ok));
    EXPECT_EQ(r.Err, c.Continues ? NotFound() : "");
  }
}

TEST(Startup, WithoutOptionsTheProgramSpeaksAsItAlwaysDid) {
  TempFolder folder;
  const RunResult r = RunIntro(folder.Path(), {}, "n\n");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, Notice + Ok);
}

TEST(Startup, YesOptionAnswersThePrompt) {
  TempFolder folder;
  const RunResult r = RunIntro(folder.Path(), {"--yes", "--headless"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out, Notice + "y\n" + OutOfMem);
}

// Every failure end: its message after the prompt, exit code 1, and whether the module file
// is left behind.
TEST(Startup, FailureEnds) {
  struct Case {
    const char* Name;
    void (*Prepare)(const TempFolder&);
    std::vector<std::string> Args;
    std::string After;
    bool ModuleFileLeft;
  } cases[] = {
      {"no extractor", [](const TempFolder&) {}, {}, OutOfMem, false},
      {"extractor not executable",
       [](const TempFolder& f) { f.Write("KOLVEN.MOD", "#!/bin/sh\n: > 'KOLVEN.$$$'\n"); },
       {},
       OutOfMem,
       false},
      {"extractor writes nothing",
       [](const TempFolder& f) { f.WriteScript("KOLVEN.MOD", "exit 0"); },
       {},
       DiskFull,
       false},
      {"module file read-only",
       [](const TempFolder& f) {
         f.WriteScript("KOLVEN.MOD", "exit 0");
         f.Write(ModuleFileName, "an old module", std::filesystem::perms::owner_read);
       },
       {},
       DiskFull,
       true},
      // Opened for reading, a FIFO with no writer would wait for ever.
      {"module file a FIFO",
       [](const TempFolder& f) {
         f.WriteScript("KOLVEN.MOD", "exit 0");
         ASSERT_EQ(mkfifo((f / ModuleFileName).c_str(), 0666), 0);
       },
       {},
       DiskFull,
       true},
      {"module file a folder",
       [](const TempFolder& f) {
         f.WriteScript("KOLVEN.MOD", "exit 0");
         std::filesystem::create_directory(f / ModuleFileName);
       },
       {},
       DiskFull,
       true},
      {"heap short by 27000",
       WriteGarbageExtractor,
       {"--heap-size", "300000"},
       "Sorry pal, this demo *eats* memory, even using a GUS\n"
       "for playback...  Free up at least 27000 more bytes.\n"
       "Starting with 600K (the compo limit) does the job.  You can use EMS.\n"
       "See ya in a minute !...\n",
       true},
      // The heap comes in whole paragraphs: 326,990 bytes reserve 326,992.
      {"heap short by 8",
       WriteGarbageExtractor,
       {"--heap-size=326990"},
       "Sorry pal, this demo *eats* memory, even using a GUS\n"
       "for playback...  Free up at least 8 more bytes.\n"
       "Starting with 600K (the compo limit) does the job.  You can use EMS.\n"
       "See ya in a minute !...\n",
       true},
      {"heap of 326,999 bytes is enough",
       WriteGarbageExtractor,
       {"--heap-size=326999"},
       MusicLines(544) + Impossible,
       true},
      {"module cannot be loaded", WriteGarbageExtractor, {}, MusicLines(544) + Impossible, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    c.Prepare(folder);
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const RunResult r = RunIntro(folder.Path(), args, "y\n");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, Notice + c.After);
    // Only a KOLVEN.MOD found nowhere says where it was looked for.
    EXPECT_EQ(r.Err, c.Name == std::string("no extractor") ? NotFound() : "");
    EXPECT_EQ(folder.Has(ModuleFileName), c.ModuleFileLeft);
  }
}

// Run from another folder, intro takes the KOLVEN.MOD of the current folder first, then the
// one beside it, then the install's; the child runs in the current folder, which gets the
// module file.
TEST(Startup, ExtractorIsFoundInTheCurrentFolderBesideTheProgramOrWhereTheInstallPutsIt) {
  struct Case {
    const char* Name;
    std::vector<std::string> Places;  // folders under the test's folder that get a KOLVEN.MOD
    std::string Runs;                 // the one that runs, or "" when none is there
  } cases[] = {
      {"beside the program", {"bin"}, "bin"},
      {"where the install puts it", {"libexec/intro"}, "libexec/intro"},
      {"the current folder first", {"work", "bin", "libexec/intro"}, "work"},
      {"beside the program before the install", {"bin", "libexec/intro"}, "bin"},
      {"nowhere", {"elsewhere"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    for (const char* sub : {"bin", "work", "libexec/intro", "elsewhere"}) {
      fs::create_directories(folder / sub);
    }
    const fs::path program = folder / "bin/intro";
    fs::copy_file(INTRO_ALONE_PROGRAM, program);
    for (const std::string& place : c.Places) {
      const fs::path script = folder / place / "KOLVEN.MOD";
      std::ofstream(script) << "#!/bin/sh\necho " << place << " > ran; echo junk > 'KOLVEN.$$$'\n";
      fs::permissions(script, fs::perms::owner_all);
    }
    RunSpec spec;
    spec.Program = program.string();
    spec.Args = {"--headless"};
    spec.Input = "y\n";
    const RunResult r = RunIntro(folder / "work", spec);
    if (c.Runs.empty()) {
      EXPECT_EQ(r.Out, Notice + OutOfMem);
      EXPECT_EQ(r.Err, NotFound(program));
      EXPECT_FALSE(fs::exists(folder / "work/KOLVEN.$$$"));
      continue;
    }
    EXPECT_EQ(r.Out, Notice + MusicLines(544) + Impossible);
    EXPECT_EQ(r.Err, "");
    std::ifstream ran(folder / "work/ran");
    std::string line;
    std::getline(ran, line);
    EXPECT_EQ(line, c.Runs);
    EXPECT_TRUE(fs::exists(folder / "work/KOLVEN.$$$"));
    EXPECT_FALSE(fs::exists(folder / "bin/KOLVEN.$$$"));
  }
}

TEST(Startup, ExtractorRunsWithoutArgumentsInTheInheritedEnvironment) {
  TempFolder folder;
  folder.WriteScript(
      "KOLVEN.MOD", "echo \"$# $INTRO_TEST_MARK $(pwd)\" > seen; echo junk > 'KOLVEN.$$$'; exit 7");
  const RunResult r = RunIntro(folder.Path(), {"--headless"}, "y\n", {{"INTRO_TEST_MARK", "here"}});
  // The child's exit code is not looked at: the module file is tried all the same.
  EXPECT_EQ(r.Out, Notice + MusicLines(544) + Impossible);
  std::ifstream seen(folder / "seen");
  std::string line;
  std::getline(seen, line);
  EXPECT_EQ(line, "0 here " + std::filesystem::canonical(folder.Path()).string());
}

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// With the real extractor: a module file left from an earlier run is replaced, a read-only
// one fails the check.
TEST(Startup, LeftoverModuleFileIsReplacedUnlessReadOnly) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  const std::string module = Contents(INTRO_MODULE_PATH);
  ASSERT_EQ(module.size(), 74832u);
  {
    TempFolder folder;
    fs::copy_file(extractor, folder / "KOLVEN.MOD");
    folder.Write(ModuleFileName, "left from before");
    // A small heap stops the program right after the check, with the file in place.
    const RunResult r = RunIntro(folder.Path(), {"--headless", "--heap-size=1000"}, "y\n");
    EXPECT_TRUE(r.Out.starts_with(Notice + "Sorry pal")) << r.Out;
    EXPECT_EQ(Contents(folder / ModuleFileName), module);
  }
  {
    TempFolder folder;
    fs::copy_file(extractor, folder / "KOLVEN.MOD");
    folder.Write(ModuleFileName, "left from before", fs::perms::owner_read);
    const RunResult r = RunIntro(folder.Path(), {"--headless"}, "y\n");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, Notice + DiskFull);
    EXPECT_EQ(Contents(folder / ModuleFileName), "left from before");
  }
}

TEST(Startup, BasePortLineFollowsUltrasnd) {
  struct Case {
    std::optional<std::string> Value;
    int Port;
  } cases[] = {
      {"240,1,1,5,5", 576},
      {"220,7,7,11,11", 544},
      {"260,5", 608},
      {std::nullopt, 544},
      {"", 544},
      {"2400,1,1", 544},
      {"240", 544},
      {"2x0,1,1", 544},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value.value_or("(absent)"));
    TempFolder folder;
    WriteGarbageExtractor(folder);
    const RunResult r = RunIntro(folder.Path(), {"--headless"}, "y\n", {{"ULTRASND", c.Value}});
    EXPECT_EQ(r.Out, Notice + MusicLines(c.Port) + Impossible);
  }
}

// Started with standard input, output or error closed, the program finds /dev/null there
// (so does its child) and plays the show to its end: no file it opens takes the place.
TEST(Startup, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "descriptor " << closed << " closed");
    TempFolder folder;
    fs::copy_file(INTRO_MODULE_PATH, folder / "module");
    folder.WriteScript("KOLVEN.MOD",
                       "in=$(readlink /proc/$$/fd/0 || echo closed)\n"
                       "out=$(readlink /proc/$$/fd/1 || echo closed)\n"
                       "err=$(readlink /proc/$$/fd/2 || echo closed)\n"
                       "printf '%s\\n' \"$in\" \"$out\" \"$err\" > seen\n"
                       "cp module 'KOLVEN.$$$'");
    RunSpec spec;
    spec.Args = {"--yes", "--headless", "--timeline", "timeline.txt"};
    spec.Closed = {closed};
    const RunResult r = RunIntro(folder.Path(), spec);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_FALSE(folder.Has(ModuleFileName));
    const std::string timeline = Contents(folder / "timeline.txt");
    EXPECT_NE(timeline.find("show/credits.cpp"), std::string::npos) << timeline;
    const std::string seen = Contents(folder / "seen");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = seen.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(seen.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 3u) << seen;
    EXPECT_EQ(lines[closed], "/dev/null");
  }
}

// Where no window can be opened the program says so in one line before the prompt, with
// the ways to play without one, and ends with 1: no child ran, nothing is left.
TEST(Startup, NoDisplayEndsBeforeThePrompt) {
  TempFolder runtime;  // no Wayland socket of the machine's
  const EnvChanges cases[] = {
      {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ""}},
      {{"SDL_VIDEODRIVER", "wayland"},
       {"WAYLAND_DISPLAY", ""},
       {"XDG_RUNTIME_DIR", runtime.Path().string()}},
  };
  for (const EnvChanges& env : cases) {
    SCOPED_TRACE(*env.front().second);
    TempFolder folder;
    fs::copy_file(INTRO_MODULE_PATH, folder / "module");
    folder.WriteScript("KOLVEN.MOD", "cp module 'KOLVEN.$$$'");
    const RunResult r = RunIntro(folder.Path(), {"--yes", "--nosound"}, "", env);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(r.Err.starts_with("intro: no window can be opened (")) << r.Err;
    EXPECT_TRUE(
        r.Err.ends_with("); --headless plays the show without one, --video FILE records it\n"))
        << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), 2);
  }
}

// SDL and the libraries it brings are loaded only by a run with a window: a headless run,
// --hash, --help, KOLVEN.MOD and the show's processes never map them. The loader's own
// trace (LD_DEBUG) names every library any of the processes loads, from start to end; the
// window's run, stopped once SDL is loaded, shows that the trace sees it.
TEST(Startup, OnlyAWindowLoadsSdl) {
  if (!fs::exists(INTRO_OUTPUT_DIR "/KOLVEN.MOD")) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  struct Case {
    std::vector<std::string> Args;
    bool Loads;
  };
  const Case cases[] = {
      {{"--headless", "--yes"}, false},
      {{"--headless", "--yes", "--hash"}, false},
      {{"--help"}, false},
      {{"--yes", "--nosound"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TempFolder folder;
    fs::copy_file(INTRO_OUTPUT_DIR "/KOLVEN.MOD", folder / "KOLVEN.MOD");
    RunSpec spec;
    spec.Args = c.Args;
    spec.Env = {{"LD_DEBUG", "libs"}};
    if (c.Loads) {
      spec.SignalWhen = "libSDL2";
      spec.SignalToSend = SIGTERM;
    }
    const RunResult r = RunIntro(folder.Path(), spec);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Err.find("libSDL2") != std::string::npos, c.Loads);
    // The trace does see what the runs load.
    EXPECT_NE(r.Err.find("libxmp"), std::string::npos);
    if (!c.Loads) {
      EXPECT_EQ(r.ExitCode, 0);
    }
  }
}

// Without SDL's library a window's run says so in one line before the prompt, with the
// ways to play without one, and ends with 1; a headless run does not need it.
TEST(Startup, MissingSdlEndsAWindowsRunBeforeThePrompt) {
  TempFolder nothing;  // the folder the loader is pointed at: no library in it
  TempFolder folder;
  fs::copy_file(INTRO_MODULE_PATH, folder / "module");
  folder.WriteScript("KOLVEN.MOD", "cp module 'KOLVEN.$$$'");
  const EnvChanges env = {{"INTRO_LIBRARY_DIR", nothing.Path().string()}};
  const RunResult window = RunIntro(folder.Path(), {"--yes", "--nosound"}, "", env);
  EXPECT_EQ(window.ExitCode, 1);
  EXPECT_EQ(window.Out, "");
  EXPECT_TRUE(window.Err.starts_with("intro: the window needs libSDL2-2.0.so.0: " +
                                     (nothing / "libSDL2-2.0.so.0").string() + ": "))
      << window.Err;
  EXPECT_TRUE(
      window.Err.ends_with("; --headless plays the show without one, --video FILE "
                           "records it\n"))
      << window.Err;
  EXPECT_EQ(std::count(window.Err.begin(), window.Err.end(), '\n'), 1) << window.Err;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), 2);

  const RunResult headless = RunIntro(folder.Path(), {"--headless", "--yes", "--hash"}, "", env);
  EXPECT_EQ(headless.ExitCode, 0) << headless.Err;
  EXPECT_NE(headless.Out.find("607c8ff171552de4"), std::string::npos) << headless.Out;
}

TEST(Options, MistakesAreReportedBeforeAnythingElseWithExitCodeTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"KOLVEN.MOD"},
      {"--frames"},
      {"--wav="},
      {"--timeline"},
      {"--yes=please"},
      {"--heap-size", "lots"},
      {"--heap-size", "-1"},
      {"--heap-size", "700000"},
      {"--heap-size", "12k"},
      {"--fullscreen", "--headless"},
      {"--fullscreen", "--frames", "out"},
      {"--headless", "--timeline", "no/such/folder/timeline.txt"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    TempFolder folder;
    const RunResult r = RunIntro(folder.Path(), args, "y\n");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(r.Err.starts_with("intro: ")) << r.Err;
    EXPECT_NE(r.Err.find("--help"), std::string::npos);
  }
}

// The forms every getopt-style program takes: "--" ends the options, short options bundle,
// a long option may be shortened while it names one option only, and takes its value after
// "=" or as the next argument. An option's value is given once; names in messages come with
// their control characters escaped.
TEST(Options, GetoptForms) {
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Out;  // the start of standard output
    std::string Err;  // a part of standard error
  } cases[] = {
      {{"-yh"}, 0, "Usage: intro", ""},
      {{"-hy"}, 0, "Usage: intro", ""},
      {{"--hel"}, 0, "Usage: intro", ""},
      {{"--vers"}, 0, "intro ", ""},
      {{"--ye", "--headl"}, 1, Notice + "y\n" + OutOfMem, ""},
      {{"-y", "--headless", "--"}, 1, Notice + "y\n" + OutOfMem, ""},
      {{"--", "-y"}, 2, "", "unexpected argument '-y'"},
      {{"--h"},
       2,
       "",
       "option --h is ambiguous; it could be --help, --headless, --hash or --heap-size"},
      {{"--fr", "A"}, 2, "", "option --fr is ambiguous; it could be --frames or --from"},
      {{"--vid=x.mkv"}, 2, "", "option --vid is ambiguous"},
      {{"--timeline=no/such/t.txt"}, 2, "", "'no/such/t.txt'"},
      {{"--timeline", "no/such/t.txt"}, 2, "", "'no/such/t.txt'"},
      {{"--time", "no/such/t.txt"}, 2, "", "'no/such/t.txt'"},
      {{"--yes=please"}, 2, "", "option --yes takes no value"},
      {{"--ye=s"}, 2, "", "option --yes takes no value"},
      {{"--wav", "a.wav", "--wav", "b.wav"}, 2, "", "option --wav is given twice"},
      {{"--from", "1:59.99999", "--from=A"}, 2, "", "option --from is given twice"},
      {{"--headless", "--timeline", "no/\x1b[2J\x07.txt"}, 2, "", "'no/\\x1b[2J\\x07.txt'"},
      {{"--from", "\x1b]0;title\x07"}, 2, "", "not '\\x1b]0;title\\x07'"},
      {{"-y\x1b"}, 2, "", "unknown option -\\x1b"},
      {{"--to", "1:00", "--length", "5"}, 2, "", "--to and --length cannot go together"},
      {{"--length", "0"}, 2, "", "--length wants a number of seconds above 0"},
      {{"--to", "17:0"}, 2, "", "--to 17:0 is past the end of the show"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.Args) line += arg + " ";
    SCOPED_TRACE(platform::Escaped(line));
    TempFolder folder;
    const RunResult r = RunIntro(folder.Path(), c.Args, "y\n");
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
    EXPECT_TRUE(r.Out.starts_with(c.Out)) << r.Out;
    if (c.ExitCode == 2) {
      EXPECT_EQ(r.Out, "");
    }
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos) << "a raw escape in a message";
  }
}

TEST(Options, HelpAndVersion) {
  TempFolder folder;
  const RunResult help = RunIntro(folder.Path(), {"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  for (const char* option : {"--yes", "--nosound", "--fullscreen", "--headless", "--frames",
                             "--wav", "--timeline", "--hash", "--video", "--video-size",
                             "--heap-size", "--version", "--from", "--to", "--length"}) {
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  }
  // The GNU form: the version, the copyright, the licence, then the libraries it runs with.
  const RunResult version = RunIntro(folder.Path(), {"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  const std::regex form(
      "intro [0-9]+\\.[0-9]+\n"
      "Copyright \\(c\\) [0-9]{4} The INTRO developers\n"
      "License MIT [^\n]*\n"
      "SDL 2\\.[0-9]+\\.[0-9]+\n"
      "libxmp 4\\.[0-9]+\\.[0-9]+\n"
      "((libavformat|libavcodec|libswresample|libavutil) [0-9]+\\.[0-9]+\\.[0-9]+\n){4}");
  EXPECT_TRUE(std::regex_match(version.Out, form)) << version.Out;

  // The libraries' versions come from their files' names, so --version loads neither SDL
  // nor FFmpeg, and they are what the libraries say once loaded: a library search that
  // intro leaves to the loader ($ORIGIN in it) makes it load them and ask.
  RunSpec named;
  named.Args = {"--version"};
  named.Env = {{"LD_DEBUG", "libs"}};
  const RunResult fromFiles = RunIntro(folder.Path(), named);
  EXPECT_EQ(fromFiles.Out, version.Out);
  named.Env.push_back({"LD_LIBRARY_PATH", "$ORIGIN/none"});
  const RunResult loaded = RunIntro(folder.Path(), named);
  EXPECT_EQ(loaded.Out, version.Out);
  for (const char* library : {"libSDL2", "libavcodec"}) {
    EXPECT_EQ(fromFiles.Err.find(library), std::string::npos) << library;
    EXPECT_NE(loaded.Err.find(library), std::string::npos) << library;
  }

  // SDL's file name is read by SDL's own rule: libSDL2-2.0.so.0.A.R is 2.(A + R) / 100.
  TempFolder libraries;
  std::ofstream(libraries / "libSDL2-2.0.so.0.18.2").put('\0');
  fs::create_symlink("libSDL2-2.0.so.0.18.2", libraries / "libSDL2-2.0.so.0");
  const RunResult older = RunIntro(folder.Path(), {"--version"}, "",
                                   {{"INTRO_LIBRARY_DIR", libraries.Path().string()}});
  EXPECT_NE(older.Out.find("\nSDL 2.0.20\n"), std::string::npos) << older.Out;
}

}  // namespace

namespace {

// In-process: the start-up's own routines in a folder of the test's.
class StartupInFolder : public testing::Test {
 protected:
  void SetUp() override {
    before_ = fs::current_path();
    fs::current_path(folder_.Path());
    platform::Boot({});
  }
  void TearDown() override {
    platform::Shutdown();
    ForgetModuleFile();
    fs::current_path(before_);
  }
  TempFolder folder_;
  fs::path before_;
};

// From the child's start until it is deleted, the module file is among the files a fatal
// signal removes; one that the child leaves alone (read-only) is not.
TEST_F(StartupInFolder, ModuleFileIsALeftoverUntilItIsDeleted) {
  folder_.Write("module", "a module");
  folder_.WriteScript("KOLVEN.MOD", "cp module 'KOLVEN.$$$'");
  ExtractModule();
  platform::RemoveLeftovers();
  EXPECT_FALSE(folder_.Has(ModuleFileName));

  ExtractModule();
  EraseFile(ModuleFile);
  folder_.Write(ModuleFileName, "someone's new file");
  platform::RemoveLeftovers();
  EXPECT_TRUE(folder_.Has(ModuleFileName));

  fs::permissions(folder_ / ModuleFileName, fs::perms::owner_read);
  testing::internal::CaptureStdout();
  EXPECT_THROW(ExtractModule(), platform::ProgramEnd);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), DiskFull);
  platform::RemoveLeftovers();
  EXPECT_TRUE(folder_.Has(ModuleFileName));
}

// The player loads the file that passed the check, whatever takes its name afterwards.
TEST_F(StartupInFolder, PlayerReadsTheFileThatWasChecked) {
  fs::copy_file(INTRO_MODULE_PATH, folder_ / "module");
  folder_.WriteScript("KOLVEN.MOD", "cp module 'KOLVEN.$$$'");
  ExtractModule();
  folder_.Write("swapped", "not a module");
  fs::rename(folder_ / "swapped", folder_ / ModuleFileName);
  testing::internal::CaptureStdout();
  StartMusic();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), MusicLines(544));
  EXPECT_TRUE(platform::GusPlaying());
}

}  // namespace
