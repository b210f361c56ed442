#include "show/startup.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "machine/dos.h"
#include "machine/heap.h"
#include "machine/leftovers.h"
#include "machine/machine.h"
#include "machine/sound.h"

namespace {

// The module file as the check opened it, kept open until the player has read it, so that
// the player reads the very file that was checked.
int CheckedModuleFile = -1;
// The module file's place among the files a fatal signal removes, from the moment the child
// is started until the file is deleted at the end.
int ModuleFileLeftover = -1;

void WriteLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
}

// A start-up that cannot go on ends with 1; only the answer no ends with 0.
constexpr int StartupFailed = 1;

// Writes the message, and after it `detail` (when there is one) on standard error.
[[noreturn]] void EndProgram(const char* message, int exitCode = StartupFailed,
                             const std::string& detail = {}) {
  WriteLine(message);
  std::fflush(stdout);
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  throw platform::ProgramEnd{exitCode};
}

// Reads one line and returns its first character: '\r' for an empty line, EOF at the end of
// the input. The rest of the line is discarded.
int ReadAnswer(std::FILE* input) {
  const int first = std::fgetc(input);
  if (first == EOF) return EOF;
  if (first == '\n') return '\r';
  for (int c = first; c != '\n' && c != EOF;) c = std::fgetc(input);
  return first;
}

// The plain line that follows the show's own when KOLVEN.MOD is in none of the folders.
std::string ExtractorMissing(const std::vector<std::string>& folders) {
  std::string places;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) places += i + 1 == folders.size() ? " or " : ", ";
    places += folders[i] == "." ? "the current folder" : folders[i];
  }
  return std::string("intro: ") + ExtractorFile + " was not found in " + places;
}

}  // namespace

void AskToContinue(std::FILE* input, bool answered, void (*whileAsking)()) {
  WriteLine("Synchronization is tight so make sure your PC is fast enough !");
  WriteLine("");
  WriteLine("This intro uses GusPlay by Sorvald.");
  WriteLine("Timing *may* work even if you don't have a Gus !!! :-)");
  std::fputs("Continue ?... (Y/N) ", stdout);
  std::fflush(stdout);
  if (whileAsking) whileAsking();
  if (answered) {
    WriteLine("y");
    return;
  }
  for (;;) {
    const int answer = ReadAnswer(input);
    if (answer == 'Y' || answer == 'y') return;
    if (answer == 'N' || answer == 'n') EndProgram("Ok...", 0);
    if (answer == EOF) {
      // Typed at a terminal, the end of input leaves the cursor behind the prompt.
      if (platform::InputIsTerminal()) WriteLine("");
      EndProgram("Ok...", 0);
    }
  }
}

void ExtractModule() {
  ForgetModuleFile();
  // Another INTRO in this folder writes, plays and deletes the same module file: one at a
  // time.
  platform::LockFolder(
      [] { std::fputs("intro: waiting for another INTRO in this folder to finish...\n", stderr); });
  // A file the child leaves alone (read-only, a link, a second name of another file, ...)
  // is not ours to remove.
  if (platform::ChildWouldReplace(ModuleFile)) {
    ModuleFileLeftover = platform::RememberLeftover(ModuleFile);
  }
  // The current folder first, as the show always had it, then where KOLVEN.MOD comes with
  // intro: beside it, or where an install puts it.
  std::vector<std::string> folders = {"."};
  for (std::string& folder : platform::CompanionFolders()) folders.push_back(std::move(folder));
  bool started = false, found = false;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + ExtractorFile;
    started = platform::RunChildProgram(path);
    if (started) break;
    std::error_code error;
    found = found || std::filesystem::exists(path, error);
  }
  if (!started) {
    EndProgram("Error while decrunching KOLVEN.MOD (out of mem ?..)", StartupFailed,
               found ? std::string() : ExtractorMissing(folders));
  }
  CheckedModuleFile = platform::OpenForReadWrite(ModuleFile);
  if (CheckedModuleFile < 0) {
    // Whatever holds the name is not the child's module file: it is no leftover of ours.
    ForgetModuleFile();
    EndProgram("Error while decrunching KOLVEN.MOD (disk full ?..)");
  }
}

void ForgetModuleFile() {
  platform::CloseFile(CheckedModuleFile);
  CheckedModuleFile = -1;
  platform::ForgetLeftover(ModuleFileLeftover);
  ModuleFileLeftover = -1;
  platform::UnlockFolder();
}

void CheckFreeHeap() {
  const auto free = static_cast<std::int32_t>(platform::HeapMemAvail());
  if (free < HeapNeeded) ReportLowMemory(HeapNeeded - free);
}

void ReportLowMemory(std::int32_t missing) {
  WriteLine("Sorry pal, this demo *eats* memory, even using a GUS");
  std::printf("for playback...  Free up at least %d more bytes.\n", static_cast<int>(missing));
  WriteLine("Starting with 600K (the compo limit) does the job.  You can use EMS.");
  EndProgram("See ya in a minute !...");
}

void StartMusic() {
  WriteLine("Initializing Gus...");
  platform::GusReset();
  std::printf("Found a gus at base %u.\n", static_cast<unsigned>(platform::GusBasePort));
  WriteLine("Loading module... (if this fails we're probably out of mem !)");
  if (CheckedModuleFile >= 0) {
    platform::GusLoadModuleFrom(CheckedModuleFile);
    platform::CloseFile(CheckedModuleFile);
    CheckedModuleFile = -1;
  } else {
    platform::GusLoadModule(ModuleFile);
  }
  if (platform::ModuleLoaded) {
    platform::GusStartPlay();
    // A loaded module that the player cannot start would leave the show waiting for a
    // position that never comes: it counts as a module that cannot be played.
    if (platform::GusPlaying()) return;
  }
  WriteLine("Playing KOLVEN.MOD seems to be impossible...");
  platform::GusReset();
  std::fflush(stdout);
  throw platform::ProgramEnd{StartupFailed};
}

void EraseFile(const std::string& name) {
  constexpr std::size_t Longest = 78;
  if (name.size() > Longest || name.find('\0') != std::string::npos) return;
  platform::DeleteFile(name);
  if (name == ModuleFile) ForgetModuleFile();
}
