/*
 * Turns a failed write into a lasting failure mark and a request to end the show with code 1,
 * while notes on outputs cut short wait in a list until they are printed together.
 */
#include "machine/output_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/machine.h"

namespace platform {
namespace {
bool Failed = false;
std::vector<std::string> KeptEarly;
}  // namespace

bool OutputFailed() {
  return Failed;
}

namespace internal {

void ReportOutputError(const std::string& message) {
  std::fprintf(stderr, "intro: %s\n", message.c_str());
  Failed = true;
  RequestAbort(1);
}

void NoteKeptEarly(const std::string& what) {
  // An end requested by ReportOutputError counts here too.
  if (AbortRequested() < 0) return;
  // Multiplying first keeps the hundredths: 83.45 s gives 8345, shown as 1:23.45.
  const Time hundredths = Now() * 100 / TimeUnitsPerSecond;
  char at[32];
  std::snprintf(at, sizeof at, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                static_cast<long long>(hundredths / 100 % 60),
                static_cast<long long>(hundredths % 100));
  KeptEarly.push_back("intro: the show ended early; " + what + " holds it up to " + at);
}

void SayKeptOutputs() {
  for (const std::string& line : KeptEarly) std::fprintf(stderr, "%s\n", line.c_str());
  KeptEarly.clear();
}

std::string WithErrno(const std::string& what) {
  // Reads errno as it stands, so call this before anything else can change it.
  return what + ": " + std::strerror(errno);
}

std::string Quoted(const std::string& text) {
  // Without the qualifier this would call itself forever.
  return platform::Quoted(text);
}

}  // namespace internal

std::string Escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so bytes from 0x80 up don't compare as negative and pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      static constexpr char Hex[] = "0123456789abcdef";
      escaped += "\\x";
      escaped += Hex[byte >> 4];
      escaped += Hex[byte & 15];
    } else if (c == '\\') {
      escaped += "\\\\";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string Quoted(std::string_view text) {
  return "'" + Escaped(text) + "'";
}
}  // namespace platform
