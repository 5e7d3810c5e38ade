// Times ADD_N (or DEL_N) through the stand-in clipboard of libnseq.so, as a
// host uses it: put the program on the clipboard, renumber, read the result
// file back. HOME is a private temporary folder for the run, so the work
// files of the user are never touched.
//
//   nseq_bench_clip FILE [RUNS] [--del]
//   nseq_bench_clip --process FILE
//   nseq_bench_clip --host FILE
//
// Prints "first_s call_s cycle_s result_bytes": the first ADD_N call of
// the process, the median of the calls after it (of every call when RUNS
// is 1) and the median of the whole cycle (put, ADD_N, read the result,
// RM). The first call also pays for what a process does once: a host
// loads the library once and calls it many times.
//
// --process is one host process from start to end, for an outside timer:
// read FILE, put it on the clipboard, ADD_N (which writes the result
// file); it prints the result file's size. --host does only what the host
// does before ADD_N (read FILE, put it on the clipboard): the floor of the
// --process figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "interface/clipboard_standin.h"

namespace {

// A file's bytes and a NUL after them, in a buffer that is not zeroed
// first (as a host's malloc gives it).
struct Bytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
};

// Reads a whole file in one piece, as a host reads it: into a buffer of
// its size and a NUL, with read() calls and no stdio buffer between.
bool slurp(const std::string &path, Bytes &text) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (ok) {
    const std::size_t capacity = static_cast<std::size_t>(info.st_size);
    text.data.reset(new char[capacity + 1]);
    text.size = 0;
    while (text.size < capacity) {
      const ssize_t got =
          read(fd, text.data.get() + text.size, capacity - text.size);
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      text.size += static_cast<std::size_t>(got);
    }
    text.data[text.size] = '\0';
  }
  close(fd);
  return ok;
}

struct Home {
  std::string home, folder, result;
  bool make() {
    std::error_code error;
    std::string name =
        (std::filesystem::temp_directory_path(error) / "nseq-bench-home-XXXXXX")
            .string();
    if (error || !mkdtemp(&name[0]) || setenv("HOME", name.c_str(), 1) != 0) {
      std::perror("nseq_bench_clip: temporary HOME");
      return false;
    }
    home = name;
    folder = home + "/.nseq/drive_c";
    result = folder + "/NTreat_tmp";
    return true;
  }
  // The folders ADD_N made in the private HOME.
  ~Home() {
    if (home.empty())
      return;
    std::remove(result.c_str());
    std::remove((folder + "/nClip_tmp").c_str());
    rmdir(folder.c_str());
    rmdir((home + "/.nseq").c_str());
    rmdir(home.c_str());
  }
};

bool readProgram(const char *path, Bytes &program) {
  if (!slurp(path, program)) {
    std::fprintf(stderr, "nseq_bench_clip: cannot read %s\n", path);
    return false;
  }
  if (std::strlen(program.data.get()) != program.size) {
    std::fputs("nseq_bench_clip: the program holds a NUL byte\n", stderr);
    return false;
  }
  return true;
}

// One host process: --process or --host.
int once(const char *path, bool call) {
  Home home;
  Bytes program;
  if (!readProgram(path, program) || !home.make())
    return 1;
  if (nseq_clipboard_put(program.data.get()) != 0) {
    std::fputs("nseq_bench_clip: the clipboard took no text\n", stderr);
    return 1;
  }
  if (!call)
    return 0;
  const int status = ADD_N(1);
  struct stat result;
  if (status != 0 || stat(home.result.c_str(), &result) != 0) {
    std::fprintf(stderr, "nseq_bench_clip: ADD_N returned %d\n", status);
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(result.st_size));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--process") == 0 ||
                    std::strcmp(argv[1], "--host") == 0))
    return once(argv[2], argv[1][2] == 'p');
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs("usage: nseq_bench_clip FILE [RUNS] [--del]\n"
               "       nseq_bench_clip --process|--host FILE\n",
               stderr);
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  bool del = argc > 3 && std::strcmp(argv[3], "--del") == 0;
  Bytes program;
  if (runs < 1 || !readProgram(argv[1], program))
    return 1;
  Home home;
  if (!home.make())
    return 1;

  std::vector<double> calls, cycles;
  Bytes text;
  int status = 0;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  for (int run = 0; run < runs && status == 0; ++run) {
    auto begin = Clock::now();
    nseq_clipboard_put(program.data.get());
    auto called = Clock::now();
    status = del ? DEL_N() : ADD_N(1);
    auto returned = Clock::now();
    if (status == 0 && !slurp(home.result, text))
      status = -1;
    RM("c:\\NTreat_tmp");
    auto end = Clock::now();
    calls.push_back(seconds(called, returned));
    cycles.push_back(seconds(begin, end));
  }
  if (status != 0) {
    std::fprintf(stderr, "nseq_bench_clip: %s returned %d\n",
                 del ? "DEL_N" : "ADD_N", status);
    return 1;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  const double first = calls.front();
  if (calls.size() > 1)
    calls.erase(calls.begin());
  std::printf("%.4f %.4f %.4f %zu\n", first, median(calls), median(cycles),
              text.size);
  return 0;
}
