#include "machine/output_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/machine.h"

namespace platform {
namespace {
bool Failed = false;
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

std::string WithErrno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string Quoted(const std::string& text) {
  return platform::Quoted(text);
}

}  // namespace internal

std::string Escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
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
