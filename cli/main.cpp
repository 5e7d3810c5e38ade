// nseq: renumbers or strips the sequence numbers of NC part programs,
// keeping every block that a jump names.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/options.h"
#include "cli/process.h"

#ifndef NSEQ_VERSION
#define NSEQ_VERSION "0"
#endif

namespace {

const char helpText[] =
    "\n"
    "Renumbers (add) or strips (del) the sequence numbers (N words) of an NC\n"
    "part program. Blocks whose number a GOTO names are left exactly as they\n"
    "are, and no fresh number equals such a number. The result goes to\n"
    "standard output; with no FILE, or FILE '-', standard input is read.\n"
    "\n"
    "  --start N        first number (default 1; -2147483648..2147483647)\n"
    "  --step K         numbers advance by K; an O line restarts at K\n"
    "  --width W        at least W digits, zero-padded (1..18)\n"
    "  --max M          a number above M wraps to K\n"
    "  --only-numbered  renumber only blocks that already carry an N\n"
    "  --targets LIST   also keep blocks named by M96,M97,M98,M99,\n"
    "                   G70,G71,G72,G73 (P/Q words), or 'all'\n"
    "  --eol crlf|lf    line ends of the output (default: as the input)\n"
    "  -i, --in-place   rewrite each FILE\n"
    "  -h, --help       this text\n"
    "  -V, --version    the version\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written, 2 usage.\n";

} // namespace

int runTool(int argc, char **argv);

int main(int argc, char **argv) { return runTool(argc, argv); }

int runTool(int argc, char **argv) {
  using namespace nseq::cli;
  Options options;
  std::string error;
  if (!parseArguments(argc, argv, options, error)) {
    std::fprintf(stderr, "nseq: %s\n%s", error.c_str(), usageText);
    return 2;
  }
  switch (options.command) {
  case Command::help:
    std::fputs(usageText, stdout);
    std::fputs(helpText, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  case Command::version:
    std::puts("nseq " NSEQ_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  case Command::check:
    std::fputs("nseq: check is not available yet\n", stderr);
    return 2;
  default:
    break;
  }
  if (options.inPlace) {
    std::fputs("nseq: --in-place is not available yet\n", stderr);
    return 2;
  }
  const std::string outName = "(standard output)";
  if (options.files.empty() || options.files[0] == "-")
    return processStream(stdin, "(standard input)", stdout, outName, options,
                         stderr);
  const std::string &name = options.files[0];
  std::FILE *in = std::fopen(name.c_str(), "rb");
  if (!in) {
    reportError(stderr, name, std::strerror(errno));
    return 1;
  }
  int status = processStream(in, name, stdout, outName, options, stderr);
  std::fclose(in);
  return status;
}
