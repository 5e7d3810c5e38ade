// Times ADD_N (or DEL_N) through the stand-in clipboard of libnseq.so, as a
// host uses it: put the program on the clipboard, renumber, read the result
// file back. HOME is a private temporary folder for the run, so the work
// files of the user are never touched.
//
//   nseq_bench_clip FILE [RUNS] [--del]
//
// Prints "first_s call_s cycle_s result_bytes": the first ADD_N call of
// the process, the median of the calls after it (of every call when RUNS
// is 1) and the median of the whole cycle (put, ADD_N, read the result,
// RM). The first call also pays for what a process does once: a host
// loads the library once and calls it many times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "interface/clipboard_standin.h"

namespace {

// Reads a whole file in one piece, as a host reads the result file.
bool slurp(const std::string &path, std::string &text) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  struct stat info;
  bool ok = fstat(fileno(file), &info) == 0;
  if (ok) {
    text.resize(static_cast<std::size_t>(info.st_size));
    ok = std::fread(&text[0], 1, text.size(), file) == text.size();
  }
  std::fclose(file);
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs("usage: nseq_bench_clip FILE [RUNS] [--del]\n", stderr);
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  bool del = argc > 3 && std::strcmp(argv[3], "--del") == 0;
  std::string program;
  if (!slurp(argv[1], program) || runs < 1) {
    std::fprintf(stderr, "nseq_bench_clip: cannot read %s\n", argv[1]);
    return 1;
  }
  if (program.find('\0') != std::string::npos) {
    std::fputs("nseq_bench_clip: the program holds a NUL byte\n", stderr);
    return 1;
  }
  char home[] = "/tmp/nseq-bench-home-XXXXXX";
  if (!mkdtemp(home) || setenv("HOME", home, 1) != 0) {
    std::perror("nseq_bench_clip: temporary HOME");
    return 1;
  }
  const std::string folder = std::string(home) + "/.nseq/drive_c";
  const std::string result = folder + "/NTreat_tmp";

  std::vector<double> calls, cycles;
  std::string text;
  int status = 0;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  for (int run = 0; run < runs && status == 0; ++run) {
    auto begin = Clock::now();
    nseq_clipboard_put(program.c_str());
    auto called = Clock::now();
    status = del ? DEL_N() : ADD_N(1);
    auto returned = Clock::now();
    if (status == 0 && !slurp(result, text))
      status = -1;
    RM("c:\\NTreat_tmp");
    auto end = Clock::now();
    calls.push_back(seconds(called, returned));
    cycles.push_back(seconds(begin, end));
  }
  // The folders ADD_N made in the private HOME.
  std::remove(result.c_str());
  std::remove((folder + "/nClip_tmp").c_str());
  rmdir(folder.c_str());
  rmdir((std::string(home) + "/.nseq").c_str());
  rmdir(home);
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
              text.size());
  return 0;
}
