#include "processes/show_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "machine/hooks.h"
#include "machine/signals.h"

namespace platform {
namespace {

enum class Message : std::uint32_t { Frame = 1, Audio, Scene, Row, Checkpoint, End, Horizon, Fork };

// Every message: this header, then for a frame its pixels and DAC, for audio its samples.
struct Header {
  explicit Header(Message type) : Type(type) {}
  Message Type;
  std::uint32_t Count = 0;  // audio frames; for a frame, 1 when its picture follows
  Time At = 0;
  std::uint64_t Number = 0;  // frame number
  MusicPositionRecord Position;
  std::int32_t Code = 0;
  char Scene = 0;
  std::uint8_t Normal = 1;
  // For a frame: the position test the show waits on and its place (CurrentWaitingTest),
  // each cut to fit and ended by a zero.
  char Test[48] = {};
  char Place[64] = {};
};

template <std::size_t N>
void CopyText(char (&to)[N], const std::string& from) {
  const std::size_t n = std::min(from.size(), N - 1);
  std::memcpy(to, from.data(), n);
  to[n] = 0;
}

template <std::size_t N>
std::string TextOf(const char (&from)[N]) {
  return std::string(from, strnlen(from, N));
}

constexpr std::size_t FrameBytes = 64000 + 768;
constexpr std::size_t LargestMessage = sizeof(Header) + FrameBytes;

// Sends one message; `flags` MSG_DONTWAIT gives up, false, where the queue is full.
bool SendMessage(int fd, const Header& header, const void* payload = nullptr, std::size_t bytes = 0,
                 int passFd = -1, int flags = 0) {
  iovec parts[2] = {{const_cast<Header*>(&header), sizeof header},
                    {const_cast<void*>(payload), bytes}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = bytes > 0 ? 2 : 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (passFd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passFd, sizeof passFd);
  }
  for (;;) {
    const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | flags);
    if (sent >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// Receives one message into `buffer`; its size, 0 at the end of the stream, -1 when none is
// there (flags MSG_DONTWAIT) or on an error. A descriptor passed with it goes to `passed`.
ssize_t ReceiveMessage(int fd, std::vector<std::uint8_t>& buffer, int flags, int* passed) {
  buffer.resize(LargestMessage);
  iovec part{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      int fd2;
      std::memcpy(&fd2, CMSG_DATA(c), sizeof fd2);
      if (passed && *passed < 0) {
        *passed = fd2;
      } else {
        close(fd2);
      }
    }
  }
  if (got > 0 && static_cast<std::size_t>(got) < sizeof(Header)) return -1;
  return got;
}

Header HeaderOf(const std::vector<std::uint8_t>& buffer) {
  Header header(Message::End);
  std::memcpy(&header, buffer.data(), sizeof header);
  return header;
}

// --- Inside the show's processes --------------------------------------------------------

enum class Role : std::uint8_t { Scout, Checkpoint, Stream };

struct ShowSide {
  Role Is = Role::Scout;
  int Channel = -1;  // the socket to the viewer
  Time NextCheckpoint = 0;
  int Checkpoints = 0;
  int Stderr = -1;  // the program's standard error, kept while the scout's goes nowhere
  Time Horizon = 0;
  std::vector<std::uint8_t> Buffer;
};

ShowSide Side;

// Leaves once the processes forked from this one have left, so the show's processes go
// from the leaves up and the viewer's wait for the scout covers them all. Its sockets are
// closed first: a process forked from it may be waiting for one of them to close.
[[noreturn]] void Leave() {
  close_range(3, ~0U, 0);
  for (;;) {
    if (wait(nullptr) < 0 && errno != EINTR) break;
  }
  _exit(0);
}

void Send(const Header& header, const void* payload = nullptr, std::size_t bytes = 0,
          int passFd = -1) {
  // A viewer that has gone, or has dropped this stream, wants nothing more of it.
  if (!SendMessage(Side.Channel, header, payload, bytes, passFd)) Leave();
}

class ChannelSink final : public FrameSink {
 public:
  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override {
    Header header(Message::Frame);
    header.Number = frame;
    header.Position = MusicPosition();
    header.Scene = CurrentScene();
    CopyText(header.Test, CurrentWaitingTest().Test);
    CopyText(header.Place, CurrentWaitingTest().Place);
    // A frame that looks like the one before it goes without its picture (Count 0).
    if (sent_ && std::memcmp(bytes_.data(), pixels, 64000) == 0 &&
        std::memcmp(bytes_.data() + 64000, dac, 768) == 0) {
      Send(header);
      return;
    }
    std::memcpy(bytes_.data(), pixels, 64000);
    std::memcpy(bytes_.data() + 64000, dac, 768);
    sent_ = true;
    header.Count = 1;
    Send(header, bytes_.data(), bytes_.size());
  }

 private:
  std::array<std::uint8_t, FrameBytes> bytes_;
  bool sent_ = false;
};

class ChannelAudio final : public AudioOutput {
 public:
  Time Play(const std::int16_t* samples, std::size_t frames, Time due) override {
    Header header(Message::Audio);
    header.At = due;
    header.Count = static_cast<std::uint32_t>(frames);
    Send(header, samples, frames * 4);
    return due;
  }
};

void OnScene(char scene, Time at) {
  if (Side.Is != Role::Scout) return;
  Header header(Message::Scene);
  header.Scene = scene;
  header.At = at;
  Send(header);
}

void OnPosition(const MusicPositionRecord& position, Time at) {
  if (Side.Is != Role::Scout) return;
  Header header(Message::Row);
  header.Position = position;
  header.At = at;
  Send(header);
}

void RunStreamHorizon(Time next) {
  while (next > Side.Horizon) {
    int passed = -1;
    const ssize_t got = ReceiveMessage(Side.Channel, Side.Buffer, 0, &passed);
    if (passed >= 0) close(passed);
    if (got <= 0) Leave();
    const Header header = HeaderOf(Side.Buffer);
    if (header.Type == Message::Horizon) Side.Horizon = std::max(Side.Horizon, header.At);
  }
}

// A checkpoint waits for requests to fork a stream; only in the stream does it return.
void ServeCheckpoint() {
  for (;;) {
    int passed = -1;
    const ssize_t got = ReceiveMessage(Side.Channel, Side.Buffer, 0, &passed);
    if (got <= 0) Leave();
    const Header header = HeaderOf(Side.Buffer);
    if (header.Type != Message::Fork || passed < 0) {
      if (passed >= 0) close(passed);
      continue;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(Side.Channel);
      Side.Channel = passed;
      Side.Is = Role::Stream;
      // What the show says on its way (the music ending before it) is said by the stream,
      // when it gets there.
      if (Side.Stderr >= 0) dup2(Side.Stderr, STDERR_FILENO);
      Side.Horizon = header.At;
      internal::SetClockGates(nullptr, RunStreamHorizon);
      RunQuietUntil({ShowPoint::Kind::Moment, static_cast<Time>(header.Number), 0, 0, 'A'});
      return;
    }
    close(passed);
  }
}

void MakeCheckpoint(Time at) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(pair[1]);
    close(Side.Channel);
    Side.Channel = pair[0];
    Side.Is = Role::Checkpoint;
    internal::SetClockGates(nullptr, nullptr);
    ServeCheckpoint();
    return;  // now a stream
  }
  close(pair[0]);
  if (child > 0) {
    Header header(Message::Checkpoint);
    header.At = at;
    header.Number = static_cast<std::uint64_t>(child);
    Send(header, nullptr, 0, pair[1]);
  }
  close(pair[1]);
}

void RunCheckpointGate(Time next) {
  while (Side.Is == Role::Scout && next >= Side.NextCheckpoint) {
    const Time at = Side.NextCheckpoint;
    Side.NextCheckpoint += CheckpointSpacing;
    if (Side.Checkpoints++ < MostCheckpoints) MakeCheckpoint(at);
  }
}

[[noreturn]] void RunScout(void (*show)(), pid_t viewer) {
  // The show's processes are a process group of their own, which the viewer kills at its
  // end once a short grace has passed, and which goes at once with the viewer too.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != viewer) _exit(0);
  // The viewer ends the show on these, in order or at once, and removes the leftovers; the
  // show's processes follow their socket.
  IgnoreEndingSignals();
  // Not the terminal's foreground group: what a stream says on standard error is still
  // written, whatever the terminal's settings.
  signal(SIGTTOU, SIG_IGN);
  // Checkpoints and streams are never waited for: they leave no zombies.
  signal(SIGCHLD, SIG_IGN);
  // The scout runs the show unseen, unheard and unsaid.
  std::fflush(stderr);
  Side.Stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere >= 0) {
    dup2(nowhere, STDERR_FILENO);
    close(nowhere);
  }
  std::vector<std::unique_ptr<FrameSink>> sinks;
  sinks.push_back(std::make_unique<ChannelSink>());
  internal::ReplaceOutputs(std::move(sinks), std::make_unique<ChannelAudio>());
  internal::SetReports(OnScene, OnPosition);
  Side.Horizon = ScoutLead;
  internal::SetClockGates(RunCheckpointGate, RunStreamHorizon);
  RunQuietUntil({ShowPoint::Kind::Never, 0, 0, 0, 'A'});
  Header end(Message::End);
  try {
    show();
  } catch (const ProgramEnd& e) {
    end.Code = e.ExitCode;
    end.Normal = 0;
  } catch (const Abort& e) {
    end.Code = e.ExitCode;
  } catch (...) {
    end.Code = 1;
    end.Normal = 0;
  }
  end.At = Now();
  Send(end);
  // The checkpoints are this process's children: it stays until the viewer lets them go.
  while (ReceiveMessage(Side.Channel, Side.Buffer, 0, nullptr) > 0) {
  }
  Leave();
}

}  // namespace

// --- In the viewer ------------------------------------------------------------------------

ShowStream::~ShowStream() {
  close(fd_);
}

void ShowStream::SetHorizon(Time until) {
  if (until <= horizon_ || closed_) return;
  Header header(Message::Horizon);
  header.At = until;
  // Never blocks: the stream reads these whenever its clock catches up with the horizon. One
  // that finds the stream's queue full is sent again at the next call.
  if (SendMessage(fd_, header, nullptr, 0, -1, MSG_DONTWAIT)) horizon_ = until;
}

bool ShowStream::Receive(StreamEvent& event, int timeoutMs) {
  if (closed_) return false;
  if (timeoutMs > 0) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
  }
  // Received straight into a picture of its own: a frame keeps it as it is.
  if (!spare_) spare_ = std::make_shared_for_overwrite<StreamPicture>();
  Header header(Message::End);
  iovec parts[2] = {{&header, sizeof header}, {spare_->Bytes.data(), spare_->Bytes.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  ssize_t got;
  do {
    got = recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (got < static_cast<ssize_t>(sizeof header)) {
    // The process went away without telling its end: the stream is lost, not the show.
    closed_ = true;
    event = {};
    event.What = StreamEvent::Kind::End;
    event.ExitCode = 1;
    event.Normal = false;
    event.Lost = true;
    return true;
  }
  const std::size_t payload = static_cast<std::size_t>(got) - sizeof header;
  switch (header.Type) {
    case Message::Frame:
      if (header.Count == 1 && payload == FrameBytes) {
        last_ = std::move(spare_);
      } else if (header.Count != 0 || payload != 0 || !last_) {
        return false;
      }
      event.What = StreamEvent::Kind::Frame;
      event.Frame = std::make_unique<StreamFrame>();
      event.Frame->Number = header.Number;
      event.Frame->Scene = header.Scene;
      event.Frame->Position = header.Position;
      event.Frame->Waiting = {TextOf(header.Test), TextOf(header.Place)};
      event.Frame->Picture = last_;
      return true;
    case Message::Audio:
      if (payload != header.Count * 4) return false;
      event.What = StreamEvent::Kind::Audio;
      event.At = header.At;
      event.Samples.resize(2 * header.Count);
      std::memcpy(event.Samples.data(), spare_->Bytes.data(), payload);
      return true;
    case Message::End:
      closed_ = true;
      event.What = StreamEvent::Kind::End;
      event.At = header.At;
      event.ExitCode = header.Code;
      event.Normal = header.Normal != 0;
      return true;
    default:
      return false;
  }
}

bool ShowProcessesSupported() {
  return true;
}

ShowProcesses::~ShowProcesses() {
  Stop();
}

bool ShowProcesses::Start(void (*show)()) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  // What a killed show process leaves comes to this one, so that the ending can wait for it.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t viewer = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(pair[0]);
    close(pair[1]);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    return false;
  }
  if (child == 0) {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    close(pair[0]);
    Side.Channel = pair[1];
    RunScout(show, viewer);
  }
  // Both sides set the group, so that it exists whichever runs first.
  setpgid(child, child);
  close(pair[1]);
  scout_ = pair[0];
  pid_ = child;
  group_ = child;
  lost_ = false;
  KillShowGroupOnEnd(group_);
  return true;
}

void ShowProcesses::Update(int timeoutMs) {
  // What a killed show process left, once it has gone too, is not kept as a zombie.
  for (pid_t gone; group_ > 0 && (gone = waitpid(-group_, nullptr, WNOHANG)) > 0;) {
    if (gone == pid_) pid_ = -1;
  }
  if (scout_ < 0) return;
  for (bool first = true;; first = false) {
    if (first && timeoutMs > 0) {
      pollfd p{scout_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return;
    }
    int passed = -1;
    const ssize_t got = ReceiveMessage(scout_, buffer_, MSG_DONTWAIT, &passed);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      // The scout leaves only once the viewer lets it go: before that, its socket closes
      // only when it was killed. That ends no show: the checkpoints it laid serve on, and
      // a stream finds the end.
      lost_ = !ended_;
      close(scout_);
      scout_ = -1;
      return;
    }
    const Header header = HeaderOf(buffer_);
    progress_ = std::max(progress_, header.At);
    switch (header.Type) {
      case Message::Scene:
        scenes_.push_back({header.Scene, header.At});
        break;
      case Message::Row:
        rows_.push_back({header.Position.Order, header.Position.Row, header.At});
        break;
      case Message::Checkpoint:
        if (passed >= 0) {
          // Room for a few requests only: a checkpoint that does not take them in (stopped)
          // is soon passed over (StreamFrom).
          const int room = 1;  // the system's least
          setsockopt(passed, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
          checkpoints_.push_back({header.At, passed, static_cast<int>(header.Number)});
          passed = -1;
        }
        break;
      case Message::End:
        ended_ = true;
        end_ = header.At;
        endCode_ = header.Code;
        endNormal_ = header.Normal != 0;
        break;
      default:
        break;
    }
    if (passed >= 0) close(passed);
  }
}

void ShowProcesses::LetScoutReach(Time at) {
  // Told seldom and never waited for: the scout reads these only at its horizon, and may
  // be waiting itself for the viewer to read what it sent.
  if (scout_ < 0 || ended_ || at + ScoutLead < scoutHorizon_ + ScoutLead / 10) return;
  Header header(Message::Horizon);
  header.At = at + ScoutLead;
  if (SendMessage(scout_, header, nullptr, 0, -1, MSG_DONTWAIT)) scoutHorizon_ = header.At;
}

namespace {

// Whether the process at the other end of a socket has gone (a checkpoint sends nothing, so
// its socket becomes readable only by closing).
bool PeerGone(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool PeerGoneError(int error) {
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN;
}

}  // namespace

std::unique_ptr<ShowStream> ShowProcesses::StreamFrom(Time at) {
  if (!Covers(at)) return nullptr;
  // From the latest checkpoint at or before `at`, back to the first.
  std::size_t next = 0;
  while (next < checkpoints_.size() && checkpoints_[next].At <= at) ++next;
  while (next > 0) {
    const std::size_t i = --next;
    const int fd = checkpoints_[i].Fd;
    if (PeerGone(fd)) {
      // Its process has gone: an earlier one replays from further back.
      close(fd);
      checkpoints_.erase(checkpoints_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    Header fork(Message::Fork);
    fork.At = at;  // the first horizon
    fork.Number = static_cast<std::uint64_t>(at);
    // Never waits: a checkpoint serves at once, so one whose requests pile up is not
    // serving now (stopped) and an earlier one is asked instead.
    const bool sent = SendMessage(fd, fork, nullptr, 0, pair[1], MSG_DONTWAIT);
    const int error = errno;
    close(pair[1]);
    if (sent) {
      auto stream = std::make_unique<ShowStream>(pair[0], at);
      stream->SetHorizon(at);
      return stream;
    }
    close(pair[0]);
    if (PeerGoneError(error)) {
      close(fd);
      checkpoints_.erase(checkpoints_.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (error != EAGAIN && error != EWOULDBLOCK) {
      return nullptr;
    }
  }
  return nullptr;
}

bool ShowProcesses::CanStream(Time at) {
  if (scout_ >= 0 && !Covers(at)) return true;
  for (auto c = checkpoints_.begin(); c != checkpoints_.end() && c->At <= at;) {
    if (!PeerGone(c->Fd)) return true;
    close(c->Fd);
    c = checkpoints_.erase(c);
  }
  return false;
}

void WaitForInput(const std::vector<int>& fds, int timeoutMs) {
  std::vector<pollfd> polled;
  for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
  poll(polled.data(), polled.size(), std::max(timeoutMs, 0));
}

namespace {

// Waits up to `timeoutMs` for the child `pid` to end, asleep meanwhile; true when it has.
// Without pidfds nothing is waited for.
bool WaitForExit(pid_t pid, int timeoutMs) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ended = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int got = poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (got > 0) ended = true;
    if (got >= 0 || errno != EINTR) break;
  }
  close(fd);
  return ended;
}

}  // namespace

void ShowProcesses::Stop() {
  for (const Checkpoint& c : checkpoints_) close(c.Fd);
  checkpoints_.clear();
  if (scout_ >= 0) close(scout_);
  scout_ = -1;
  if (group_ > 0) {
    // The scout leaves once the processes forked from it have, so its end is theirs. What
    // is still there after the grace (stopped, or under a scout that was killed) goes now,
    // and is waited for: the scout, and what a killed process left, which came here.
    if (pid_ > 0) WaitForExit(pid_, StopGraceMs);
    kill(-group_, SIGKILL);
    while (waitpid(-group_, nullptr, 0) > 0 || errno == EINTR) {
    }
    KillShowGroupOnEnd(0);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    group_ = 0;
  }
  pid_ = -1;
}

}  // namespace platform
