// What the browser gives the machine beside the canvas and the audio device: a sleep that
// hands the page's main thread back to the browser (Asyncify), the typing in the page's
// pane as the console's input, and KOLVEN run in-process, since a page has no child
// programs: its writer puts the module, fetched with the page, into the in-memory file
// system.
#include <emscripten.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extractor/module_writer.h"
#include "platform/dos.h"
#include "platform/internal.h"

// The page (index.html) defines `Intro`: the pane, the canvas, the audio and the fetch of
// KOLVEN.MOD that it starts as it loads.

// Waits for the next line typed in the pane and copies up to `size` bytes of it to `buffer`;
// returns the count (0: the input has ended).
EM_ASYNC_JS(int, web_read_console, (char* buffer, int size), {
  const bytes = await Intro.readConsole(size);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

// The bytes of KOLVEN.MOD, once its fetch has ended: a malloc'd copy at *data, its length
// returned; -1 when the fetch failed.
EM_ASYNC_JS(int, web_fetch_extractor, (unsigned char** data), {
  const bytes = await Intro.extractor();
  if (!bytes) return -1;
  const copy = _malloc(Math.max(1, bytes.length));
  HEAPU8.set(bytes, copy);
  HEAPU32[data >> 2] = copy;
  return bytes.length;
});

// Gives the thread back to the page for `ms` milliseconds (Intro.sleep: a timer that wakes
// the show through a message, so that the browser does not stretch a chain of short timers
// to 4 ms each).
EM_ASYNC_JS(void, web_sleep, (int ms), { await Intro.sleep(ms); });

// Whether the page holds the show (paused); the show then waits until it is let go.
EM_JS(int, web_paused, (), { return Intro.paused() ? 1 : 0; });
EM_ASYNC_JS(void, web_wait_while_paused, (), { await Intro.whilePaused(); });
// The seconds forward the keys asked for since the last call.
EM_JS(int, web_take_seek, (), { return Intro.takeSeek(); });

namespace platform {
namespace {

ssize_t ReadPane(void*, char* buffer, std::size_t size) {
  return web_read_console(buffer, static_cast<int>(size));
}

}  // namespace

namespace internal {
void SleepUntil(std::chrono::steady_clock::time_point t) {
  for (;;) {
    const auto left = t - std::chrono::steady_clock::now();
    // The browser's timers count whole milliseconds: a moment less than half of one away
    // has come. Every other wait gives the thread back to the page until then.
    const long ms = std::lround(std::chrono::duration<double, std::milli>(left).count());
    if (ms > 0) web_sleep(static_cast<int>(ms));
    // A seek forward: the clock jumps on by the seconds asked for and the show runs quietly
    // up to there as fast as it can, then every output goes on from there as a whole run
    // does. Back, a page would need the show's state from before, which it does not keep.
    if (const int seconds = web_take_seek(); seconds > 0 && !Quiet()) {
      const auto jump = std::chrono::seconds(seconds);
      HoldRealClock(-std::chrono::duration_cast<std::chrono::steady_clock::duration>(jump));
      t -= jump;
      RunQuietUntil({ShowPoint::Kind::Moment, Now()});
    }
    // A pause asked for meanwhile holds the show here; the clock then moves on by the time
    // held, and so does the moment waited for.
    if (!web_paused()) return;
    const auto from = std::chrono::steady_clock::now();
    web_wait_while_paused();
    const auto held = std::chrono::steady_clock::now() - from;
    HoldRealClock(held);
    t += held;
  }
}
}  // namespace internal

std::FILE* ConsoleInput() {
  static std::FILE* pane = fopencookie(nullptr, "r", {ReadPane, nullptr, nullptr, nullptr});
  return pane;
}

bool RunChildProgram(const std::string& path) {
  // Only KOLVEN is ever run; it is the page's KOLVEN.MOD, its two halves one after the
  // other. A fetch that failed, or bytes that are not those, cannot be started.
  const char* name = std::strrchr(path.c_str(), '/');
  if (std::strcmp(name ? name + 1 : path.c_str(), "KOLVEN.MOD") != 0) return false;
  unsigned char* data = nullptr;
  const int length = web_fetch_extractor(&data);
  const bool complete = length == static_cast<int>(2 * ModuleHalfSize);
  if (complete) WriteModuleFile(ModuleFileName, data, data + ModuleHalfSize);
  std::free(data);
  return complete;
}

}  // namespace platform
