// The ending: the music stopped, text mode, and the credits screen.
#pragma once

#include <string>

// The credits screen as written: eight screen rows of 80 columns (the seventh empty), each
// ended by a line break, in UTF-8.
std::string CreditsText();

// Stops and unloads the music, resets the card, sets text mode and writes the credits.
void ShowCredits();
