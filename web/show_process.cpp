// A page makes no processes: the show runs in its one thread, on the real clock, and a seek
// cannot fork a checkpoint. Nothing here is ever started.
#include "processes/show_process.h"

namespace platform {

bool ShowProcessesSupported() {
  return false;
}

ShowStream::~ShowStream() = default;
void ShowStream::SetHorizon(Time) {}
bool ShowStream::Receive(StreamEvent&, int) {
  return false;
}

ShowProcesses::~ShowProcesses() = default;
bool ShowProcesses::Start(void (*)()) {
  return false;
}
void ShowProcesses::Update(int) {}
void ShowProcesses::LetScoutReach(Time) {}
std::unique_ptr<ShowStream> ShowProcesses::StreamFrom(Time) {
  return nullptr;
}
bool ShowProcesses::CanStream(Time) {
  return false;
}
void ShowProcesses::Stop() {
  scout_ = pid_ = -1;
  group_ = 0;
  scoutHorizon_ = ScoutLead;
}

void WaitForInput(const std::vector<int>&, int) {}

}  // namespace platform
