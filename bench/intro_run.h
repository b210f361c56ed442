// One run of a built intro, as a user starts it, for the benchmarks that time whole runs.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// The show's length: 10,112 frames at 70 a second.
constexpr double ShowSeconds = 10112 / 70.0;

struct IntroRun {
  double Seconds = -1;  // negative: intro did not end with exit code 0
  double PeakMiB = 0;
};

// Runs `intro --yes <args>` in `folder`, which holds its KOLVEN.MOD, with nothing to read
// and its output thrown away.
inline IntroRun RunIntroIn(const std::filesystem::path& intro, const std::filesystem::path& folder,
                           const std::vector<std::string>& args) {
  std::vector<std::string> all = {intro.string(), "--yes"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  const bool ok = child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
  IntroRun run;
  if (!ok) return run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
  return run;
}
