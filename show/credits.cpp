#include "show/credits.h"

#include <cstdio>
#include <string_view>

#include "gfx/vga.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "show/options.h"
#include "show/sequencer.h"
#include "show/startup.h"
#include "sync/position.h"

namespace {

constexpr int ScreenColumns = 80;

// The lettering INTRO in single-line box characters, rows 1 to 5 from column 1.
constexpr std::string_view Logo[5] = {
    "┌────────────────────────────┐ <", "│  ┌┐ ┌┐ ┌┐ ┌────┐ ┌───┐ ┌───┐\\",
    "   ││ │└┐││ └─┐┌─┘ │┌─┐│ │┌─┐│",   "   ││ ││└┘│   ││   ││ <┘ │└─┘│/",
    "   └┘ └┘ └┘   └┘   └┘ └┘ └───┘ <",
};

// A small bolt of block characters beside the logo.
struct Piece {
  int Column;  // counted from 1
  std::string_view Text;
};
constexpr Piece Emblem[5] = {{39, "▄■■▀"}, {37, "▄▀ ▐▀"}, {39, "▐▀"}, {38, "▄▀"}, {37, "▀▀"}};

constexpr Piece Words[5] = {
    {47, "Creds: Tavrik (Yep, solo project)"},   {0, ""},
    {45, "Greets: Velvet Hertz, Octopod, Lux,"}, {44, "Dithermill, Raster Kin, Nine Ohm"},
    {43, "+ all cool people at Lumora 95.."},
};

constexpr std::string_view Thanks =
    "Special thanks go to Merrent for generously offering his GUS while testing";

// Columns taken by UTF-8 text: every character here is one column wide.
int Width(std::string_view text) {
  int columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

void Place(std::string& row, int& used, const Piece& piece) {
  if (piece.Text.empty()) return;
  row.append(static_cast<std::size_t>(piece.Column - 1 - used), ' ');
  row.append(piece.Text);
  used = piece.Column - 1 + Width(piece.Text);
}

void EndRow(std::string& screen, std::string& row, int used) {
  row.append(static_cast<std::size_t>(ScreenColumns - used), ' ');
  screen += row;
  screen += '\n';
  row.clear();
}

}  // namespace

std::string CreditsText() {
  std::string screen, row;
  for (int i = 0; i < 5; ++i) {
    int used = 0;
    Place(row, used, {1, Logo[i]});
    Place(row, used, Emblem[i]);
    Place(row, used, Words[i]);
    EndRow(screen, row, used);
  }
  EndRow(screen, row, 0);  // row 6
  screen += '\n';          // row 7 stays empty
  row = Thanks;
  EndRow(screen, row, Width(Thanks));
  return screen;
}

void StopMusicAndDisplay() {
  platform::GusStopPlay();
  platform::GusUnloadModule();
  platform::GusReset();
  SetVideoMode(TextMode);
}

void ShowCredits() {
  StopMusicAndDisplay();
  // Setting text mode cleared the screen on the PC; a terminal is cleared the same way, but
  // output into a file or pipe gets the text alone.
  if (platform::ConsoleIsTerminal()) std::fputs("\x1b[H\x1b[2J", stdout);
  std::fputs(CreditsText().c_str(), stdout);
  std::fflush(stdout);
}

void RunShowToTheLastRow() {
  RunShow();
  WaitUntil(Pos::Row, 60);
}

int RunShowToTheEnd(const std::string& from) {
  int exitCode = 0;
  try {
    RunShowToTheLastRow();
    // A quiet run that began later is a page's seek forward: past the end it gives the
    // ending, as the window's seeks do.
    if (platform::QuietFromStart() && !from.empty()) {
      // The show ended before the point it was to start at: nothing was shown.
      StopMusicAndDisplay();
      EraseFile(ModuleFile);
      std::fprintf(stderr, "intro: --from %s is past the end of the show (%s)\n", from.c_str(),
                   FormatTime(platform::Now()).c_str());
      return PastTheEnd;
    }
  } catch (const platform::Abort& abort) {
    exitCode = abort.ExitCode;
  } catch (const platform::ProgramEnd& end) {
    StopMusicAndDisplay();
    // The module file goes as at every other end after the music started: the module is
    // loaded, the file is of no further use.
    EraseFile(ModuleFile);
    return end.ExitCode;
  }
  EraseFile(ModuleFile);
  ShowCredits();
  return exitCode;
}
