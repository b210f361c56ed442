// How the outputs report a file they could not write.
#pragma once

#include <string>

namespace platform::internal {

// Prints "intro: <message>" to standard error, marks the outputs as failed and asks for an
// orderly end of the show.
void ReportOutputError(const std::string& message);
// "<what>: <the text of errno>".
std::string WithErrno(const std::string& what);
// A path or name in single quotes, as the messages give it (platform::Quoted).
std::string Quoted(const std::string& text);

}  // namespace platform::internal
