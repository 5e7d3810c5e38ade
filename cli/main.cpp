// nseq: renumbers or strips the sequence numbers of NC part programs,
// keeping every block that a jump names; checks those jumps; rewrites
// files in place.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/inplace.h"
#include "cli/options.h"
#include "cli/process.h"
#include "platform/tool_files.h"

#ifndef NSEQ_VERSION
#define NSEQ_VERSION "0"
#endif

namespace {

using namespace nseq::cli;

const char helpText[] =
    "\n"
    "add renumbers and del strips the sequence numbers (N words) of an NC\n"
    "part program. A block whose number a jump names (GOTO, and the words\n"
    "of --targets) is left exactly as it is, and no fresh number equals such\n"
    "a number. The result goes to standard output; with no FILE, or '-',\n"
    "standard input is read. check reports the jumps that would break.\n"
    "\n"
    "add:\n"
    "  --start N        first number (default: the step; -2147483648 to\n"
    "                   2147483647)\n"
    "  --step K         numbers advance by K (1 to 2147483647, default 1);\n"
    "                   an O line restarts numbering at K\n"
    "  --width W        write at least W digits, zero-padded (1 to 18)\n"
    "  --max M          a number that would pass M wraps to K (M >= K)\n"
    "  --only-numbered  renumber only blocks that carry an N already (lines\n"
    "                   beginning with N or /N); leave every other line as it\n"
    "                   is\n"
    "add, del and check:\n"
    "  --targets LIST   comma-separated words whose numbers also name blocks:\n"
    "                   M96 M97 M99 (their P word), M98 (its Q word), G70 G71\n"
    "                   G72 G73 (their P and Q words), or all (default: GOTO\n"
    "                   alone)\n"
    "add and del:\n"
    "  --eol crlf|lf    line ends of the output (default: as the input's first\n"
    "                   line; CR LF when it has none)\n"
    "  --threads T      worker threads for a large program (0 to 64; 0: all\n"
    "                   work in one thread; default: one per processor but\n"
    "                   one, at most 8, none below 4 processors); the output\n"
    "                   is the same\n"
    "  -i, --in-place   rewrite each FILE (several allowed); a file that fails\n"
    "                   is left unchanged and the others are still done\n"
    "  --backup[=SUFFIX]\n"
    "                   with -i: keep each original as FILE.bak (or FILE\n"
    "                   and SUFFIX)\n"
    "\n"
    "  -h, --help       this text\n"
    "  -V, --version    the version\n"
    "\n"
    "check prints one line per finding, FILE:LINE: JUMP: message, with\n"
    "\"warning: \" before JUMP for a warning (JUMP as written: GOTO50,\n"
    "G71 P45). The messages:\n"
    "  no block carries N50\n"
    "  no block carries N0100; N100 at line 7 differs only in leading zeros\n"
    "  no block carries N5; /N5 at line 9 is a block-delete line, which nseq\n"
    "      does not keep\n"
    "  N50 is carried by 2 blocks (lines 3, 9); the jump is ambiguous\n"
    "and the warnings:\n"
    "  computed jump; its target cannot be checked\n"
    "  computed target; it cannot be checked\n"
    "  no block number follows; the target cannot be checked\n"
    "  not the first GOTO of its line; nseq does not keep N20 for it\n"
    "\n"
    "Exit status: 0 success (check: nothing but warnings), 1 check found an\n"
    "error, or a file could not be read or written, 2 usage error.\n";

const std::string stdinName = "(standard input)";
const std::string stdoutName = "(standard output)";

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens FILE, or standard input for none or "-". Null after a report.
std::FILE *openInput(const Options &options, std::string &name, File &owned) {
  if (options.files.empty() || options.files[0] == "-") {
    name = stdinName;
    return stdin;
  }
  name = options.files[0];
  int error = 0;
  owned.reset(nseq::toolfiles::openForReading(name, error));
  if (!owned)
    reportError(stderr, name, reasonOf(error));
  return owned.get();
}

int runCheck(const Options &options) {
  std::string name;
  File owned;
  std::FILE *in = openInput(options, name, owned);
  if (!in)
    return 1;
  Failure failure;
  TwoPassInput input(in, name);
  Checker checker(options.targets);
  std::string_view line;
  bool ok = input.begin(failure);
  if (ok) {
    nseq::TextReader reader(input.firstPass());
    while (reader.next(line))
      checker.firstPass(line);
    nseq::TextFacts facts;
    facts.endedAtCtrlZ = reader.endedAtCtrlZ();
    facts.ctrlZOffset = reader.ctrlZOffset();
    facts.bytesAfterCtrlZ = reader.bytesAfterCtrlZ();
    reportCtrlZ(stderr, name, facts);
    ok = input.rewind(failure);
  }
  if (ok) {
    nseq::TextReader reader(input.secondPass());
    while (reader.next(line))
      checker.secondPass(line);
    ok = input.secondPassOk(failure);
  }
  if (!ok) {
    reportError(stderr, failure.name, failure.reason);
    return 1;
  }
  bool errors = false;
  std::string text;
  for (const Finding &f : checker.findings()) {
    text = name + ":" + std::to_string(f.line) + ": " + f.message + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    errors = errors || f.isError();
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    reportError(stderr, stdoutName, reasonOf(errno));
    return 1;
  }
  return errors ? 1 : 0;
}

int runStream(const Options &options) {
  std::string name;
  File owned;
  std::FILE *in = openInput(options, name, owned);
  if (!in)
    return 1;
  StreamResult result;
  bool ok = processStream(in, name, stdout, stdoutName, options, result);
  reportCtrlZ(stderr, name, result.facts);
  if (!ok) {
    reportError(stderr, result.failure.name, result.failure.reason);
    return 1;
  }
  return 0;
}

int runInPlace(const Options &options) {
  removeTemporaryOnSignals();
  int status = 0;
  for (const std::string &file : options.files)
    if (!rewriteInPlace(file, options, stderr))
      status = 1;
  return status;
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  std::string error;
  std::vector<std::string> args;
  if (!nseq::toolfiles::toolArguments(argc, argv, args, error)) {
    std::string line = "nseq: " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  std::vector<const char *> argp;
  for (const std::string &arg : args)
    argp.push_back(arg.c_str());
  if (!parseArguments(static_cast<int>(argp.size()), argp.data(), options,
                      error)) {
    std::string line = "nseq: " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputs(usageText, stderr);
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
    return runCheck(options);
  default:
    break;
  }
  if (options.inPlace)
    return runInPlace(options);
  return runStream(options);
}
