// The DOS services INTRO uses, on Linux: running a child program, the module file's checks,
// deleting a file, and the console.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Runs the program at `path` as a child (on a host without child programs, the web page,
// the program's own work is done in-process), with no arguments beyond its name and the
// inherited environment, and waits for it to end. False when it could not be started; the
// child's own exit status is not looked at. A signal that ends the program meanwhile goes
// on to the child, and the program ends only once the child has (machine/signals.h).
bool RunChildProgram(const std::string& path);

// The folder that holds this program's own file, then ../libexec/intro from there (where an
// install puts what comes with the program); none where the program's file is not known.
std::vector<std::string> ProgramFolders();
// Where a program that comes with this one is looked for once the current folder does not
// have it: ProgramFolders, less a folder that is the current one (none on the web page,
// where the program's file is not known).
std::vector<std::string> CompanionFolders();

// Opens a regular file for reading and writing and returns its descriptor (close-on-exec),
// or -1. Anything but a regular file fails, without waiting (a FIFO), and so does a file
// without any write permission bit, even for the superuser, as a read-only file failed on
// DOS.
int OpenForReadWrite(const std::string& name);
void CloseFile(int descriptor);
// Whether a child that writes `name` would replace what is there: true when nothing is, or a
// regular file with a write bit and no other name. Anything else it leaves alone, and so
// must everything that removes the file on its behalf.
bool ChildWouldReplace(const std::string& name);

// One run at a time in a folder: the module file is the folder's, so from before the child
// writes it until it is deleted, a run holds an exclusive lock on the current folder (flock
// on a descriptor of the folder itself: nothing is created for it, and it is not lost when
// the module file is replaced or deleted). A second run waits for it, and `onLongWait` is
// called once when the wait has lasted a second. False, without waiting, when the folder
// cannot be locked at all (the run goes on unguarded, as before).
bool LockFolder(void (*onLongWait)());
// Lets the next run in this folder go on.
void UnlockFolder();

// Deletes a file; every error is ignored. As DOS did, a file without any write permission
// bit is left in place.
void DeleteFile(const std::string& name);

// Opens /dev/null (read-only for standard input) on whichever of descriptors 0, 1 and 2 is
// closed, so that no file the program opens later becomes its input, output or error.
// Called first thing, before any file is opened.
void OpenStandardDescriptors();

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
