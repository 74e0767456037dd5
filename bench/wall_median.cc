// wall_median: runs a command RUNS times and prints the median wall time of
// one run in microseconds, from just before the process is spawned to just
// after it has been reaped. Timing from a shell adds the shell's own fork
// and the clock program's exec to every sample; this adds almost nothing.
//
//   wall_median [-x STATUS] RUNS COMMAND [ARGS...]
//
// The command's output goes to /dev/null. Exits 1 if any run fails to start
// or ends with a non-zero status other than STATUS (for a program whose
// normal end, in the case measured, is a status of its own, such as a
// readout that reports what it could not read).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  int also_ok = 0;
  if (argc > 2 && std::string_view(argv[1]) == "-x") {
    also_ok = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: wall_median [-x STATUS] RUNS COMMAND [ARGS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  if (runs < 1) {
    std::fprintf(stderr, "RUNS must be at least 1\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<long> samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) {
      std::perror(argv[2]);
      return 1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != also_ok)) {
      std::fprintf(stderr, "%s: run %d failed\n", argv[2], i + 1);
      return 1;
    }
    samples.push_back(static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start)
            .count()));
  }
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  std::printf("%ld\n", n % 2 ? samples[n / 2]
                             : (samples[n / 2 - 1] + samples[n / 2]) / 2);
  return 0;
}
