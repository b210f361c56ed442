// The DOS services INTRO uses, on Linux: running a child program, the module file's checks,
// deleting a file, and the console.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Runs the program at `path` as a child (on a host without child programs, the web page,
// the program's own work is done in-process), with no arguments beyond its name and the
// inherited environment, and waits for it to end. False when it could not be started; the
// child's own exit status is not looked at.
bool RunChildProgram(const std::string& path);

// Whether the file opens for reading and writing. A file without any write permission bit
// fails, even for the superuser, as a read-only file failed on DOS.
bool FileOpensForReadWrite(const std::string& name);

// Deletes a file; every error is ignored. As DOS did, a file without any write permission
// bit is left in place.
void DeleteFile(const std::string& name);

// The console: standard output, written a line at a time so that every line reaches a pipe
// in order with the child program's output.
void ConsoleInit();
// Whether standard output is a terminal (which the credits screen clears first).
bool ConsoleIsTerminal();
// Where the console's typing is read from: standard input, or the page's pane.
std::FILE* ConsoleInput();
// Whether standard input is a terminal.
bool InputIsTerminal();

}  // namespace platform
