#include "show/startup.h"

#include <filesystem>

#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/leftovers.h"
#include "platform/machine.h"
#include "platform/sound.h"

namespace {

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
  // From the moment the child may write the module file, a signal does not leave it behind.
  // One that is there with no write bit is not ours and stays, as EraseFile leaves it.
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(ModuleFile, error);
  constexpr fs::perms AnyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (!fs::exists(status) || fs::is_symlink(status) ||
      (status.permissions() & AnyWrite) != fs::perms::none) {
    platform::RememberLeftover(ModuleFile);
  }
  if (!platform::RunChildProgram(std::string("./") + ExtractorFile)) {
    EndProgram("Error while decrunching KOLVEN.MOD (out of mem ?..)");
  }
  if (!platform::FileOpensForReadWrite(ModuleFile)) {
    EndProgram("Error while decrunching KOLVEN.MOD (disk full ?..)");
  }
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
  platform::GusLoadModule(ModuleFile);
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
}
