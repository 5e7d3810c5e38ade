// Runs a command several times and prints the median wall time, the median
// user and system CPU times and the largest peak resident set of its runs,
// read from wait4(); the output file is removed before each run, so every
// run writes a new file.
//
//   nseq_bench_timer RUNS IN OUT [--pipe] -- COMMAND ARGS...
//
// Standard input is IN (with --pipe: a pipe that a child process fills from
// IN, the way "cat IN | COMMAND" does), standard output is OUT ("-": none).
// Prints "wall_s user_s sys_s maxrss_kib". Exit status 1 when a run fails.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double seconds(const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void die(const char *what) {
  std::fprintf(stderr, "nseq_bench_timer: %s: %s\n", what,
               std::strerror(errno));
  std::exit(1);
}

// Copies IN into the pipe, as cat would.
pid_t feeder(const char *in, int pipeWrite) {
  pid_t pid = fork();
  if (pid < 0)
    die("fork");
  if (pid == 0) {
    int fd = open(in, O_RDONLY);
    if (fd < 0)
      _exit(1);
    static char buffer[1 << 17];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
      for (ssize_t done = 0; done < got;) {
        ssize_t put = write(pipeWrite, buffer + done, got - done);
        if (put <= 0)
          _exit(1);
        done += put;
      }
    _exit(got < 0);
  }
  return pid;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 6) {
    std::fputs("usage: nseq_bench_timer RUNS IN OUT [--pipe] -- COMMAND "
               "ARGS...\n",
               stderr);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  const char *in = argv[2];
  const char *out = argv[3];
  int next = 4;
  bool pipeInput = false;
  if (std::strcmp(argv[next], "--pipe") == 0) {
    pipeInput = true;
    ++next;
  }
  if (std::strcmp(argv[next], "--") != 0 || next + 1 >= argc || runs < 1) {
    std::fputs("nseq_bench_timer: bad arguments\n", stderr);
    return 2;
  }
  char **command = argv + next + 1;
  bool toFile = std::strcmp(out, "-") != 0;

  std::vector<double> walls, users, systems;
  long maxRss = 0;
  for (int run = 0; run < runs; ++run) {
    if (toFile)
      unlink(out);
    int fds[2] = {-1, -1};
    if (pipeInput && pipe(fds) != 0)
      die("pipe");
    auto begin = std::chrono::steady_clock::now();
    pid_t feed = pipeInput ? feeder(in, fds[1]) : -1;
    pid_t pid = fork();
    if (pid < 0)
      die("fork");
    if (pid == 0) {
      int input = pipeInput ? fds[0] : open(in, O_RDONLY);
      int output = toFile ? open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644)
                          : open("/dev/null", O_WRONLY);
      if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0)
        _exit(126);
      if (pipeInput)
        close(fds[1]);
      execvp(command[0], command);
      _exit(127);
    }
    if (pipeInput) {
      close(fds[0]);
      close(fds[1]);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0)
      die("wait4");
    if (feed > 0) {
      int fed = 0;
      waitpid(feed, &fed, 0);
    }
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "nseq_bench_timer: %s failed (status %d)\n",
                   command[0], status);
      return 1;
    }
    walls.push_back(std::chrono::duration<double>(end - begin).count());
    users.push_back(seconds(usage.ru_utime));
    systems.push_back(seconds(usage.ru_stime));
    maxRss = std::max(maxRss, usage.ru_maxrss);
  }
  if (toFile)
    unlink(out);
  std::printf("%.4f %.4f %.4f %ld\n", median(walls), median(users),
              median(systems), maxRss);
  return 0;
}
