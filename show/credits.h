// The ending: the music stopped, text mode, and the credits screen.
#pragma once

#include <string>

// The credits screen as written: eight screen rows of 80 columns (the seventh empty), each
// ended by a line break, in UTF-8.
std::string CreditsText();

// Stops and unloads the music, resets the card and sets text mode.
void StopMusicAndDisplay();
// The same, then writes the credits.
void ShowCredits();

// The show and the ending's wait for its last row (Row >= 60).
void RunShowToTheLastRow();

// Everything from the running music to the end: the show, the wait for the last row, the
// module file deleted and the credits. An orderly end that was asked for (Esc, the window
// closed, a signal) takes the same way. A heap block that a scene could not get ends the
// show with no message, the music stopped and text mode set. Returns the exit code.
// When the show was started quiet at a point (`from`, as the user wrote it) that it never
// reached, nothing is shown and the exit code is PastTheEnd.
inline constexpr int PastTheEnd = 2;
int RunShowToTheEnd(const std::string& from = "");
