// INTRO's command line. None of the options is needed: without any, INTRO plays the show in
// a window with sound, on the real clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/machine.h"
#include "outputs/outputs.h"

struct Options {
  bool Help = false;
  bool Version = false;
  bool Yes = false;      // answers the prompt
  bool NoSound = false;  // no audio device: the music runs silently on the clock
  bool Fullscreen = false;
  bool Headless = false;            // virtual clock, no window, no audio device
  bool Hash = false;                // prints a hash of the frame stream at the end
  std::string FramesDir;            // writes every frame as a PNG
  std::string WavPath;              // records the audio
  std::string TimelinePath;         // one line per position test passed
  std::string VideoPath;            // writes the picture and the sound into a video file
  platform::VideoSize VideoSize;    // its frame size
  std::uint32_t HeapSize = 327008;  // for trying the low-memory path
  std::string From;                 // where the show starts, as given; empty: at its start
  platform::ShowPoint FromPoint;
  // The video's container when its name does not say (mkv, mp4 or webm), and its frames a
  // second.
  std::string VideoFormat;
  int VideoRate = platform::ShowFrameRate;
  std::string To;  // where the show ends, as given; empty: at its end
  platform::ShowPoint ToPoint;
  platform::Time Length = 0;  // how long the show runs from its start or From; 0: to its end
};

// Reads a point of the show: a time as media tools write one, in seconds ("83", "83.5"),
// M:SS ("1:23", "1:23.5") or H:MM:SS ("0:01:23.5"); a music position, "pos" and the order
// position and row ("pos17:0"); or a scene ("D"). Times are taken to the nearest audio
// sample.
bool ParseShowPoint(std::string_view text, platform::ShowPoint& point);
// How a point is written in messages and titles: "1:23.50".
std::string FormatTime(platform::Time at);

// Parses the arguments after the program name. On a mistake, returns false with `error` set
// to a one-line explanation.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// The --help text.
std::string UsageText();
// The --version line.
std::string VersionText();
