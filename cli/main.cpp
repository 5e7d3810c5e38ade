// nseq: renumbers or strips the sequence numbers of NC part programs,
// keeping every block that a jump names; checks those jumps; rewrites
// files in place.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/diff.h"
#include "cli/inplace.h"
#include "cli/options.h"
#include "cli/process.h"
#include "interface/run/check.h"
#include "interface/run/pieces.h"
#include "interface/run/textio.h"
#include "platform/file_io.h"
#include "platform/processors.h"
#include "platform/tool_files.h"

#ifndef NSEQ_VERSION
#define NSEQ_VERSION "0"
#endif

namespace {

using namespace nseq::cli;

const char helpText[] =
    "\n"
    "add renumbers and del strips the sequence numbers (N words) of an NC\n"
    "part program, so that it runs on the machine exactly as before, or\n"
    "refuses and says why. The result goes to standard output; with no FILE,\n"
    "or '-', standard input is read. check reports the jumps that would\n"
    "break.\n"
    "\n"
    "The machine rules (the default) read a program as a control does:\n"
    "  jumps keep their blocks by value: GOTO100 keeps N0100; M97 P5, G71 P45\n"
    "      Q55 and every GOTO of a line count (--targets all)\n"
    "  a number behind blanks or a lower-case n is the block's:\n"
    "      '  N20 G00' -> 'N5 G00'; del: '  N20 G00' -> 'G00'\n"
    "  block delete stays at the head: '/2 G00' -> '/2 N6 G00';\n"
    "      del: '/3N50 M01' -> '/3 M01'\n"
    "  O1000, :0097 and <PART1.NC> stay and start numbering again at --start;\n"
    "      %, $NAME.MIN%, ;$PATH=... and // comment lines stay unnumbered\n"
    "  sequence names stay: NLOOP G00; 'N2570 NEND:' -> 'N7 NEND:'\n"
    "  the bytes from a 0x1A byte on are carried; a UTF-8 byte-order mark "
    "stays\n"
    "  a computed jump (GOTO#1, M97 P#5) may land on any numbered block: add\n"
    "      refuses without --keep-numbered or --force, del without --force;\n"
    "      nothing is written, and each hazard is shown as FILE:LINE: JUMP:\n"
    "      message\n"
    "UTF-16 and binary files (NUL bytes) are refused unless --force, and\n"
    "standard output that is the input file always (use -i).\n"
    "\n"
    "add:\n"
    "  --start N        first number of every program (default: the step;\n"
    "                   -2147483648 to 2147483647)\n"
    "  --step K         numbers advance by K (1 to 2147483647, default 1)\n"
    "  --width W        write at least W digits, zero-padded (1 to 18)\n"
    "  --max M          a number that would pass M wraps to the start (M at\n"
    "                   least the start and the step); a warning names the\n"
    "                   line\n"
    "  --only-numbered  renumber only blocks that carry a number already;\n"
    "                   leave every other line as it is\n"
    "  --keep-numbered  every block that carries a number keeps it; fresh\n"
    "                   numbers go to the others and equal none of them\n"
    "add, del and check:\n"
    "  --targets LIST   comma-separated words, any letter case, whose numbers\n"
    "                   also name blocks: M96 M97 M99 (their P word), M98 "
    "(its\n"
    "                   Q word), G70 G71 G72 G73 (their P and Q words), all\n"
    "                   (the default), or goto (GOTO alone)\n"
    "  --library-rules  the library's rules and defaults (ADD_N, DEL_N):\n"
    "                   GOTO alone, a line told by its first character, an O\n"
    "                   line restarts at the step, the text ends at 0x1A,\n"
    "                   no refusal\n"
    "  --force          write where nseq would refuse, with the warnings\n"
    "add and del:\n"
    "  --keep LIST      comma-separated numbers kept like a jump's and never\n"
    "                   given out (10,N0020)\n"
    "  --eol crlf|lf    line ends of the output (default: as the input's "
    "first\n"
    "                   line; CR LF when it has none)\n"
    "  --threads T      threads that treat a large program (0 to 64): T\n"
    "                   workers from 2 on, beside the main thread that hands\n"
    "                   the pieces out; 0 or 1: the main thread alone;\n"
    "                   default: one per processor nseq may run on (its CPU\n"
    "                   affinity), at most 8; the output is the same\n"
    "  --diff           print a unified diff of input and result instead;\n"
    "                   nothing is changed (not with -i)\n"
    "  -v, --verbose    a summary per file on standard error: 'part.nc: 412\n"
    "                   blocks numbered, 3 kept (N4, N9, N700), 0 refused'\n"
    "  -i, --in-place   rewrite each FILE (several allowed); a file that "
    "fails\n"
    "                   or is refused is left unchanged and the others are\n"
    "                   still done\n"
    "  --backup[=SUFFIX]\n"
    "                   with -i: keep each original as FILE.bak (or FILE\n"
    "                   and SUFFIX)\n"
    "\n"
    "  -h, --help       this text\n"
    "  -V, --version    the version\n"
    "\n"
    "check prints one line per finding, FILE:LINE: JUMP: message, with\n"
    "\"warning: \" before JUMP for a warning (JUMP as written: GOTO50,\n"
    "G71 P45). A jump searches its own program (O, : or < line to the next);\n"
    "M99 P and M98 Q any program of the file. Comments hold no jumps.\n"
    "The messages:\n"
    "  no block carries N50\n"
    "  no block carries N20 in its program; line 5 of another program does\n"
    "  N50 is carried by 2 blocks (lines 3, 9); the jump is ambiguous\n"
    "and the warnings:\n"
    "  no block of this file carries N30; it may be in another file\n"
    "  computed jump; its target cannot be checked\n"
    "  computed target; it cannot be checked\n"
    "  2 computed jumps: nseq add refuses this program without\n"
    "      --keep-numbered or --force, nseq del without --force\n"
    "  no block number follows; the target cannot be checked\n"
    "With the library's rules also:\n"
    "  no block carries N5; /N5 at line 9 is a block-delete line, which nseq\n"
    "      does not keep\n"
    "  not the first GOTO of its line; nseq does not keep N20 for it\n"
    "\n"
    "Exit status: 0 success (check: nothing but warnings), 1 check found an\n"
    "error, add or del refused, or a file could not be read or written, 2\n"
    "usage error.\n";

const std::string stdinName = "(standard input)";
const std::string stdoutName = "(standard output)";

using File = nseq::UniqueFile;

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

// One file (or standard input) into `out`, as runJob() reports it; false
// when it cannot be read or is no program text.
bool checkOne(const std::string &file, const Options &options,
              const nseq::CheckOptions &check, std::string &out, bool &errors) {
  std::string name = file;
  File owned;
  std::FILE *in = stdin;
  if (file == "-") {
    name = stdinName;
  } else {
    int error = 0;
    owned.reset(nseq::toolfiles::openForReading(name, error));
    if (!owned) {
      reportError(stderr, name, reasonOf(error));
      return false;
    }
    in = owned.get();
  }
  nseq::StdioSource source(in);
  HeadSource head(source, options.job);
  nseq::TextReader reader(head);
  nseq::Checker checker(check);
  std::string_view line;
  std::uint64_t lines = 0, nulLine = 0;
  while (reader.next(line)) {
    ++lines;
    if (!nulLine && std::memchr(line.data(), '\0', line.size()))
      nulLine = lines;
    checker.feed(line);
  }
  if (reader.readFailed()) {
    reportError(stderr, name, reasonOf(source.error()));
    return false;
  }
  std::string reason;
  if (!nseq::checkStart(head.head(), options.job, reason)) {
    reportError(stderr, name, reason);
    return false;
  }
  if (nulLine && !options.job.force) {
    reportError(stderr, name, nseq::binaryError(nulLine));
    return false;
  }
  nseq::TextFacts facts;
  facts.endedAtCtrlZ = reader.endedAtCtrlZ();
  facts.ctrlZOffset = reader.ctrlZOffset();
  facts.bytesAfterCtrlZ = reader.bytesAfterCtrlZ();
  reportCtrlZ(stderr, name, facts);
  for (const nseq::Finding &f : checker.findings()) {
    out += nseq::checkLine(name, f);
    errors = errors || f.isError();
  }
  return true;
}

// Every file into one report; 1 when any has an error or cannot be read.
int runCheck(const Options &options) {
  nseq::CheckOptions check;
  check.targets = options.job.targets;
  check.rules = options.job.libraryRules ? nseq::RuleSet::library
                                         : nseq::RuleSet::machine;
  std::vector<std::string> files = options.files;
  if (files.empty())
    files.push_back("-");
  bool errors = false, failed = false;
  for (const std::string &file : files) {
    std::string text;
    if (!checkOne(file, options, check, text, errors))
      failed = true;
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    reportError(stderr, stdoutName, reasonOf(errno));
    return 1;
  }
  return errors || failed ? 1 : 0;
}

// Writing the result onto the file being read would destroy it as it is
// read (">>" appends to it, ">" has emptied it already).
bool outputIsInput(std::FILE *in, const std::string &name) {
  if (!nseq::fileio::sameFile(in, stdout))
    return false;
  reportError(stderr, name,
              "standard output is the input file; nothing written (use -i "
              "to rewrite a file in place)");
  return true;
}

int runStream(const Options &options) {
  std::string name;
  File owned;
  std::FILE *in = openInput(options, name, owned);
  if (!in)
    return 1;
  if (outputIsInput(in, name))
    return 1;
  StreamResult result;
  bool ok = processStream(in, name, stdout, stdoutName, options, result);
  if (options.job.libraryRules)
    reportCtrlZ(stderr, name, result.facts);
  if (options.verbose && (result.counted || result.refused))
    reportSummary(stderr, name, options, result);
  if (!ok) {
    reportError(stderr, result.failure.name, result.failure.reason);
    return 1;
  }
  return 0;
}

// Reads all of `in` into `bytes`; false after a report.
bool readAll(std::FILE *in, const std::string &name, std::string &bytes) {
  char buffer[1 << 16];
  std::size_t got;
  try {
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) != 0)
      bytes.append(buffer, got);
  } catch (const std::bad_alloc &) {
    reportError(stderr, name, "out of memory");
    return false;
  }
  if (std::ferror(in)) {
    reportError(stderr, name, reasonOf(errno));
    return false;
  }
  return true;
}

int runDiff(const Options &options) {
  std::string name;
  File owned;
  std::FILE *in = openInput(options, name, owned);
  if (!in)
    return 1;
  std::string bytes;
  if (!readAll(in, name, bytes))
    return 1;
  nseq::JobResult result;
  std::vector<std::size_t> ends;
  std::string diff;
  try {
    bool ok = nseq::runEdit(options.job, bytes, result, &ends);
    reportFindings(stderr, name, result.findings);
    if (options.verbose) {
      std::string line =
          name + ": " + formatSummary(options.job.op, result.summary) + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (!ok) {
      reportError(stderr, name,
                  result.error.empty()
                      ? "refused: a jump above could land on another "
                        "block; nothing written"
                      : result.error);
      return 1;
    }
    std::string_view text(bytes);
    const std::size_t bom = nseq::byteOrderMarkSize(text, options.job);
    text.remove_prefix(bom);
    text = text.substr(0, text.find('\x1A'));
    std::string_view after(result.output);
    after = after.substr(bom, ends.empty() ? 0 : ends.back());
    diff = unifiedDiff(name, text, after, ends);
  } catch (const std::bad_alloc &) {
    reportError(stderr, name, "out of memory");
    return 1;
  }
  std::fwrite(diff.data(), 1, diff.size(), stdout);
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    reportError(stderr, stdoutName, reasonOf(errno));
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
  // By default the workers suit the processors this process may run on
  // (taskset, a cpuset), not those of the machine.
  if (options.threads < 0)
    options.threads = static_cast<int>(
        nseq::defaultSharing(nseq::platform::usableProcessors()).workers);
  if (options.inPlace)
    return runInPlace(options);
  if (options.diff)
    return runDiff(options);
  return runStream(options);
}
