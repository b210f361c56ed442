// The start-up of INTRO: the notice and the Y/N prompt, the module file and heap checks,
// and the start of the music. Every routine that ends the program writes its message and
// throws platform::ProgramEnd with the exit code: 0 for the answer no, 1 for a start-up
// that cannot go on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr const char* ExtractorFile = "KOLVEN.MOD";
inline constexpr const char* ModuleFile = "KOLVEN.$$$";
inline constexpr std::int32_t HeapNeeded = 327000;

// Writes the notice and the prompt and reads answers from `input` until one begins with y or
// Y (returns) or n or N ("Ok...", exit code 0). The end of the input counts as a no. With
// `answered`, the prompt is answered yes without reading. `whileAsking`, if given, is called
// once the prompt is written, before the answer is read: work the wait hides.
void AskToContinue(std::FILE* input = stdin, bool answered = false,
                   void (*whileAsking)() = nullptr);

// Runs ExtractorFile from the current directory, or where it comes with the program when the
// current directory has none (platform::CompanionFolders), and checks that ModuleFile opens (a
// regular file, for reading and writing); the file stays open for StartMusic. From the child's
// start until it is deleted, ModuleFile is among the files a fatal signal removes, and the run
// holds the folder: another INTRO there waits (saying so after a second) until it is deleted.
void ExtractModule();
// ModuleFile is gone or no longer ours: closed, no more a file to remove on a signal, and the
// folder is let go.
void ForgetModuleFile();

// Ends the program when the free heap is below HeapNeeded.
void CheckFreeHeap();
// The four lines of the memory message; exit code 1.
[[noreturn]] void ReportLowMemory(std::int32_t missing);

// Resets the card, loads ModuleFile (the file ExtractModule checked, when it did) and starts
// playback; ends the program when the module cannot be loaded, a file shorter than its
// header says included.
void StartMusic();

// Deletes the file, ignoring every error. Names longer than 78 characters are not
// supported and are left alone, as is a name with a zero character in it. Deleting
// ModuleFile also forgets it (ForgetModuleFile).
void EraseFile(const std::string& name);
