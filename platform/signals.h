// SIGINT and SIGTERM while the music plays: an orderly end of the show.
#pragma once

namespace platform {

// From now on SIGINT asks for an orderly end with exit code 130 and SIGTERM with 143. A
// second signal of the same kind ends the program at once, as it would have without this.
void InstallAbortSignals();

}  // namespace platform
