// How the outputs report a file they could not write.
#pragma once

#include <string>

namespace platform {

// True once an output could not write its file; the reason went to standard error. The
// program should then end with a failure code.
bool OutputFailed();

namespace internal {

// Prints "intro: <message>" to standard error, marks the outputs as failed and asks for an
// orderly end of the show.
void ReportOutputError(const std::string& message);
// "<what>: <the text of errno>".
std::string WithErrno(const std::string& what);
// A path or name in single quotes, as the messages give it.
std::string Quoted(const std::string& text);

}  // namespace internal
}  // namespace platform
