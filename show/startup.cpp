#include "show/startup.h"

#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/leftovers.h"
#include "platform/machine.h"
#include "platform/sound.h"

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

[[noreturn]] void EndProgram(const char* message) {
  WriteLine(message);
  std::fflush(stdout);
  throw platform::ProgramEnd{0};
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

}  // namespace

void AskToContinue(std::FILE* input, bool answered) {
  WriteLine("Synchronization is tight so make sure your PC is fast enough !");
  WriteLine("");
  WriteLine("This intro uses GusPlay by Sorvald.");
  WriteLine("Timing *may* work even if you don't have a Gus !!! :-)");
  std::fputs("Continue ?... (Y/N) ", stdout);
  std::fflush(stdout);
  if (answered) {
    WriteLine("y");
    return;
  }
  for (;;) {
    const int answer = ReadAnswer(input);
    if (answer == 'Y' || answer == 'y') return;
    if (answer == 'N' || answer == 'n') EndProgram("Ok...");
    if (answer == EOF) {
      // Typed at a terminal, the end of input leaves the cursor behind the prompt.
      if (platform::InputIsTerminal()) WriteLine("");
      EndProgram("Ok...");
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
  if (!platform::RunChildProgram(std::string("./") + ExtractorFile)) {
    EndProgram("Error while decrunching KOLVEN.MOD (out of mem ?..)");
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
  throw platform::ProgramEnd{0};
}

void EraseFile(const std::string& name) {
  constexpr std::size_t Longest = 78;
  if (name.size() > Longest || name.find('\0') != std::string::npos) return;
  platform::DeleteFile(name);
  if (name == ModuleFile) ForgetModuleFile();
}
