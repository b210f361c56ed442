// Files the program must never leave behind, however it ends: the module file and the
// temporary files of the outputs. Their owners remove them on an orderly end; a signal that
// ends the program at once removes them from its handler.
#pragma once

namespace platform {

// Remembers `path` (copied; at most 4,095 bytes) as a file to remove if the program dies.
// Returns a slot for ForgetLeftover, or -1 when the path is too long or every slot is taken.
int RememberLeftover(const char* path);
// The file was removed or renamed into place by its owner: nothing to do for it any more.
void ForgetLeftover(int slot);
// Unlinks every remembered file. Async-signal-safe: only unlink(2) on fixed storage.
void RemoveLeftovers();

}  // namespace platform
