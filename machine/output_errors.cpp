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
  return "'" + text + "'";
}

}  // namespace internal
}  // namespace platform
