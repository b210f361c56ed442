// How the outputs report a file they could not write.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A text from the command line or the disk as a message gives it: control characters (an
// escape sequence among them) and the backslash written as C escapes (\x1b, \\), so that
// nothing in a name reaches the terminal raw. Quoted puts the result in single quotes.
std::string Escaped(std::string_view text);
std::string Quoted(std::string_view text);

// True once an output could not write its file; the reason went to standard error. The
// program should then end with a failure code.
bool OutputFailed();

namespace internal {

// Prints "intro: <message>" to standard error, marks the outputs as failed and asks for an
// orderly end of the show.
void ReportOutputError(const std::string& message);
// An output ended early (a signal, Esc) is kept as far as it was recorded: notes that
// `what` (a quoted name) holds the show up to now, said on standard error once the outputs
// have all ended (SayKeptOutputs). Nothing is noted when the show was not ended early.
void NoteKeptEarly(const std::string& what);
// Says the notes, one line each, and forgets them.
void SayKeptOutputs();
// "<what>: <the text of errno>".
std::string WithErrno(const std::string& what);
// A path or name in single quotes, as the messages give it (platform::Quoted).
std::string Quoted(const std::string& text);

}  // namespace internal
}  // namespace platform
