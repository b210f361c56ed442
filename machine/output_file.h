// A file the user named for an output: the recording, the timeline, the frames, the video,
// a screenshot. It is judged before the show starts and created only when it starts, and it
// never replaces what it must not:
//
// - a missing name or an existing regular file is written to a temporary file made with
//   O_EXCL next to it (same folder, unique name) and renamed over the name when complete;
// - an existing FIFO or character device (a pipe to another program, /dev/stdout) is
//   written in place, as a stream;
// - anything else (a directory, a socket, a block device, ...) is refused, and so is a
//   stream where only a file may go (Kind::FileOnly).
//
// The temporary name is NAME.PID.N.tmp, or a short one in the same folder
// (.intro-HASH.PID.N.tmp) where that would be longer than the folder takes, so that a
// name that fits always gets its temporary file. A stream's open waits for its reader (a
// FIFO's) only until a signal asks the show to end.
//
// A symbolic link is judged by what it names: a link to a FIFO or a character device is
// written through as a stream; a link to a regular file is kept, and the file it names is
// replaced, through a temporary file in that file's own folder; a link to nothing is
// refused.
//
// Every descriptor is opened with O_CLOEXEC, and a temporary file is remembered as a
// leftover (machine/leftovers.h) for as long as it exists.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// The folder that a path's file sits in ("." for a bare name).
std::string FolderOf(const std::string& path);

// Writes all `size` bytes to `fd`, going on after interruptions. Returns 0, or the errno
// of the failure (ENOSPC where a write took nothing).
int WriteAll(int fd, const void* data, std::size_t size);

// Standard output named as an output: "-", /dev/stdout (/dev/fd/1, /proc/self/fd/1), or
// another name of the FIFO or regular file that standard output is.
bool NamesStandardOutput(const std::string& path);
// Takes standard output for the outputs that name it: from here on descriptor 1 is a copy of
// standard error, so that everything the program prints goes there and nothing of it into
// the output. Call it before anything is printed. False, with a one-line reason in `error`,
// when standard output is closed.
bool SetStandardOutputAside(std::string& error);

// Whether two output names name one file: by device and inode where the file exists (a
// symbolic link counts as what it names), by the resolved path where it does not.
bool SameOutputFile(const std::string& a, const std::string& b);
// Whether `path` names the frames folder `folder` itself, or a file in it with a frame's
// name (frame-NNNNNN.png), which the frames would replace.
bool NamesFramesFolderOrFrame(const std::string& path, const std::string& folder);
// Whether the name is a frame's file name.
bool IsFrameFileName(const std::string& name);

class OutputFile {
 public:
  // Whether the output may be a stream or must be a file (a frame, a screenshot: a FIFO
  // there would only make the show wait for a reader).
  enum class Kind { FileOrStream, FileOnly };
  OutputFile() = default;
  explicit OutputFile(std::string path, Kind kind = Kind::FileOrStream)
      : path_(std::move(path)), fileOnly_(kind == Kind::FileOnly) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile() { Discard(); }

  const std::string& Path() const { return path_; }

  // Judges the path without touching anything. False, with a one-line reason in `error`,
  // when it must be refused.
  bool Check(std::string& error);
  // Creates the temporary file or opens the stream. Returns the descriptor, or -1 with a
  // one-line reason in `error`.
  int Open(std::string& error);
  // Open, with a stdio stream over the descriptor (owned here: Commit and Discard close it).
  // A temporary file's stream can seek; a stream's cannot.
  std::FILE* OpenFile(std::string& error);
  int Descriptor() const { return fd_; }
  std::FILE* File() const { return file_; }
  // Whether the output is written in place as a stream (no seeking, no rename).
  bool IsStream() const { return stream_; }
  // Closes the output; a temporary file is renamed over the name. False, with a one-line
  // reason in `error`, when that fails; the temporary file is then removed.
  bool Commit(std::string& error);
  // Closes the output and removes the temporary file (a failure or an early end). A stream
  // is closed as it is. Safe to call more than once.
  void Discard();

 private:
  std::string path_;    // the name the user gave
  std::string target_;  // the file the rename replaces
  std::string temp_;    // the temporary file, while it exists
  int fd_ = -1;
  std::FILE* file_ = nullptr;
  int leftover_ = -1;
  bool stream_ = false;
  bool fileOnly_ = false;
  bool standardOutput_ = false;  // written to standard output, as it was when the program began
};

}  // namespace platform
