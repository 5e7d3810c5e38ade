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
#include "cli/drop.h"
#include "cli/inplace.h"
#include "cli/options.h"
#include "cli/process.h"
#include "interface/run/job.h"
#include "platform/file_io.h"
#include "platform/tool_files.h"
#include "platform/tool_shell.h"

#ifndef NSEQ_VERSION
// Used when the build sets no version. The value must be a quoted string literal, since main joins
// it to "nseq " by literal concatenation.
#define NSEQ_VERSION "0"
#endif

namespace {

using namespace nseq::cli;

// main prints this between usageText and the option table, so it opens with an empty line to part
// it from the usage text.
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
    "  lines that end in a lone CR (no line feed in the text) are lines, and\n"
    "      are written back with CR\n"
    "UTF-16 and binary files (a NUL byte anywhere, after a 0x1A byte too) are\n"
    "refused unless --force, and standard output that is the input file\n"
    "always (use -i).\n"
    "\n"
    "";

const char helpAfterOptions[] =
    "\n"
    "check prints one line per finding, FILE:LINE: JUMP: message, with\n"
    "\"warning: \" before JUMP for a warning (JUMP as written: GOTO50,\n"
    "G71 P45). A jump searches its own program (O, : or < line to the next);\n"
    "M99 P and M98 Q any program of the file. Comments hold no jumps.\n"
    "The messages:\n"
    "  no block carries N50\n"
    "  no block carries N20 in its program; line 5 of another program does\n"
    "  no block before it carries N20 (GOTOB, @100 K-20: the nearest on that\n"
    "      side)\n"
    "  no block carries the label MARKE1\n"
    "  N50 is carried by 2 blocks (lines 3, 9); the jump is ambiguous\n"
    "With --control also:\n"
    "  N0: fanuc numbers blocks from 1\n"
    "  N100000 passes fanuc's largest number 99999\n"
    "  N10 follows N20; isg needs the numbers of a program to ascend\n"
    "  N10 is carried by 2 blocks of this program (first at line 2); isg\n"
    "      needs each number once\n"
    "and the warnings:\n"
    "  no block of this file carries N30; it may be in another file\n"
    "  computed jump; its target cannot be checked\n"
    "  computed target; it cannot be checked\n"
    "  2 computed jumps: nseq add refuses this program without\n"
    "      --keep-numbered or --force, nseq del without --force\n"
    "  no block number follows; the target cannot be checked\n"
    "  a second number in the block (N10 N20); only the first is the block's\n"
    "With the library's rules also:\n"
    "  no block carries N5; /N5 at line 9 is a block-delete line, which nseq\n"
    "      does not keep\n"
    "  not the first GOTO of its line; nseq does not keep N20 for it\n"
    "\n"
    "Exit status: 0 success (check: nothing but warnings), 1 check found an\n"
    "error, add or del refused, or a file could not be read or written, 2\n"
    "usage error.\n";

// Besides naming the stream in messages, this is compared with the input's name in outputIsInput,
// so openInput has to hand out exactly this text for standard input.
const std::string stdinName = "(standard input)";
const std::string stdoutName = "(standard output)";

using File = nseq::UniqueFile;

// Opens FILE, or standard input for none or "-". Null after a report.
std::FILE *openInput(const Options &options, std::string &name, File &owned) {
  // Only files[0] is looked at; the loops over several files are in runCheck and runInPlace.
  if (options.files.empty() || options.files[0] == "-") {
    name = stdinName;
    // `owned` stays empty here, so standard input is not closed when the caller's File goes out of
    // scope.
    return stdin;
  }
  name = options.files[0];
  int error = 0;
  owned.reset(nseq::toolfiles::openForReading(name, error));
  if (!owned)
    reportError(stderr, name, reasonOf(error));
  return owned.get();
}

// One file (or standard input) into `out`; false when it cannot be read
// or is no program text.
bool checkOne(const std::string &file, const Options &options, std::string &out,
              bool &errors) {
  std::string name = file;
  // Declared ahead of the source that reads through it, so the file is still open until checkOne
  // returns.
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
  const nseq::JobResult result = nseq::runCheck(options.job, source, name);
  // A failed read is told apart first because its reason comes from the source's error number,
  // while the other failures bring their own text in result.error.
  if (result.readFailed) {
    reportError(stderr, name, reasonOf(source.error()));
    return false;
  }
  if (!result.error.empty()) {
    reportError(stderr, name, result.error);
    return false;
  }
  // A cut text is only noted: the findings for what was read still go into the report and the file
  // does not count as failed.
  if (!result.cutNote.empty())
    reportError(stderr, name, result.cutNote);
  out += result.output;
  // Or-ed in, so that a later file without errors does not clear what an earlier one set. Findings
  // that leave result.exit at 0 do not count.
  errors = errors || result.exit != 0;
  return true;
}

// Every file into one report; 1 when any has an error or cannot be read.
int runCheck(const Options &options) {
  std::vector<std::string> files = options.files;
  // "-" makes the loop run once, and checkOne turns it into standard input. A "-" among named
  // files works the same way.
  if (files.empty())
    files.push_back("-");
  bool errors = false, failed = false;
  for (const std::string &file : files) {
    std::string text;
    // The catch is inside the loop so that running out of memory on one file still lets the files
    // after it be checked.
    try {
      if (!checkOne(file, options, text, errors))
        failed = true;
    } catch (const std::bad_alloc &) {
      reportError(stderr, file == "-" ? stdinName : file, "out of memory");
      failed = true;
    }
    // Also reached after a failure; the text is empty then, because checkOne appends to it only
    // once nothing more can fail. Writing file by file keeps one report in memory at a time.
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  // Cleared so that a reason left by an earlier call is not reported. If only the stream's error
  // flag is set, from an earlier fwrite, errno stays 0 and reasonOf words it as EIO.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    reportError(stderr, stdoutName, reasonOf(errno));
    return 1;
  }
  return errors || failed ? 1 : 0;
}

// Writing the result onto the file being read would destroy it as it is
// read. ">" has emptied it before nseq started, and the program is gone:
// the message must not read as if the file were safe. ">>" appends to it.
bool outputIsInput(std::FILE *in, const std::string &name,
                   const Options &options) {
  if (!nseq::fileio::sameFile(in, stdout))
    return false;
  // A size that cannot be found out counts as not emptied, so the message about a lost program
  // appears only when the size is known to be 0.
  std::uint64_t size = 0;
  const bool emptied = nseq::toolfiles::fileSize(in, size) && size == 0;
  // For an add on part.nc this reads "To rewrite a file, use -i: nseq add -i part.nc". Standard
  // input has no path to show, so FILE stands in its place.
  const std::string rewrite = "To rewrite a file, use -i: nseq " +
                              std::string(nseq::operationName(options.job.op)) +
                              " -i " +
                              (name == stdinName ? std::string("FILE") : name);
  reportError(stderr, name,
              emptied ? "this file is now empty: the output was redirected "
                        "onto it (>), which emptied it before nseq could "
                        "read it, so the program it held is lost unless you "
                        "have a backup. " +
                            rewrite
                      : "the output goes to this same file (>>); nothing "
                        "written, the file is as it was. " +
                            rewrite);
  return true;
}

int runStream(const Options &options) {
  std::string name;
  File owned;
  std::FILE *in = openInput(options, name, owned);
  if (!in)
    return 1;
  // Must come before processStream, which writes to standard output; a refusal here leaves the
  // file's bytes untouched.
  if (outputIsInput(in, name, options))
    return 1;
  StreamResult result;
  // The path for add and del without -i or a diff. processStream flushes standard output and
  // reports a failed flush through result.failure, so no further check is needed here.
  bool ok = processStream(in, name, stdout, stdoutName, options, result);
  if (!result.cutNote.empty())
    reportError(stderr, name, result.cutNote);
  // A run that failed to read or write has neither flag set and gets no summary, as its counts
  // would be those of an unfinished job.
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
    // fread returns 0 both at the end and on an error; the ferror test after the loop tells the
    // two apart.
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

// The diff reads lines that end in a line feed: a text whose lines end in
// a lone CR, and output written with CR, are shown with line feeds (copies
// in `text` and `after` where one is needed).
void linesEndingInLineFeeds(const nseq::JobOptions &job,
                            std::string_view &before, std::string_view &result,
                            const std::vector<std::size_t> &ends,
                            std::string &text, std::string &after) {
  // Both decisions rest on the input as it was read, so readsLoneCr has to run before `before` is
  // pointed at the converted copy.
  nseq::TextFacts facts;
  facts.loneCr = nseq::readsLoneCr(job, before);
  if (facts.loneCr) {
    // The views are changed to point into `text` and `after`, which belong to the caller and must
    // live as long as the views are used.
    text.assign(before);
    for (char &c : text)
      if (c == '\r')
        c = '\n';
    before = text;
  }
  // One byte replaces one byte, so the offsets in `ends` hold for the copy as well.
  if (nseq::useCr(job, facts)) {
    after.assign(result);
    // Each offset is one past a line's last byte: for "G00\r" the end is 4 and the CR is at index
    // 3. Only a CR there is changed, one inside a line stays. The test for 0 keeps end - 1 from
    // wrapping around.
    for (std::size_t end : ends)
      if (end != 0 && end <= after.size() && after[end - 1] == '\r')
        after[end - 1] = '\n';
    result = after;
  }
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
    // Unlike runStream this holds input and result in memory, since the diff needs both whole.
    // `ends` receives the line ends of the result.
    bool ok = nseq::runEdit(options.job, bytes, result, &ends);
    reportFindings(stderr, name, result.findings);
    if (options.verbose) {
      std::string line =
          name + ": " + formatSummary(options.job.op, result.summary) + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    // Findings and summary are already out by now, so a refused job shows its hazards before the
    // closing reason. An error takes precedence over a refusal.
    if (!ok) {
      reportError(stderr, name,
                  result.error.empty() ? result.refusal : result.error);
      return 1;
    }
    // The lines as the rules read them: behind a byte-order mark, up to a
    // 0x1A byte.
    const std::size_t bom = nseq::byteOrderMarkSize(bytes, options.job);
    std::string_view text(bytes);
    text.remove_prefix(bom);
    // Without a 0x1A byte find gives npos, and substr then keeps the whole text.
    text = text.substr(0, text.find('\x1A'));
    std::string_view after(result.output);
    // The ends count from behind the byte-order mark: with a 3-byte mark and a last end of 20,
    // bytes 3 to 22 are taken. No ends means an empty result, and back() must not be called on an
    // empty vector.
    after = after.substr(bom, ends.empty() ? 0 : ends.back());
    // These outlive the call because `text` and `after` may point into them when unifiedDiff
    // reads.
    std::string lfText, lfAfter;
    linesEndingInLineFeeds(options.job, text, after, ends, lfText, lfAfter);
    diff = unifiedDiff(name, text, after, ends);
  } catch (const std::bad_alloc &) {
    reportError(stderr, name, "out of memory");
    return 1;
  }
  // Printed only after the whole diff has been built, so running out of memory leaves standard
  // output empty.
  std::fwrite(diff.data(), 1, diff.size(), stdout);
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    reportError(stderr, stdoutName, reasonOf(errno));
    return 1;
  }
  return 0;
}

int runInPlace(const Options &options) {
  // Set up before the first file, so that no temporary file is written without it.
  removeTemporaryOnSignals();
  int status = 0;
  // A file that fails does not stop the rest; the exit status is 1 if at least one failed.
  for (const std::string &file : options.files)
    if (!rewriteInPlace(file, options, stderr))
      status = 1;
  return status;
}

} // namespace

int main(int argc, char **argv) {
  nseq::toolshell::keepHeapForPasses();
  Options options;
  std::string error;
  std::vector<std::string> args;
  if (!nseq::toolfiles::toolArguments(argc, argv, args, error)) {
    std::string line = "nseq: " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  // Asked before parseArguments, so that a drop command line never reaches the parser of the other
  // commands.
  if (isDrop(args))
    return runDrop(args);
  // The pointers borrow from the strings in `args`, which must not change until parsing is done.
  // parseArguments reads from index 1, and the count is passed since no null pointer ends the
  // list.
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
  switch (options.request) {
  case Request::help:
    std::fputs(usageText, stdout);
    std::fputs(helpText, stdout);
    std::fputs(nseq::optionHelp().c_str(), stdout);
    std::fputs(helpAfterOptions, stdout);
    // Help that could not be written, to a full disk for instance, ends with status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  case Request::version:
    std::puts("nseq " NSEQ_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  case Request::run:
    break;
  }
  // The order decides: a check goes to runCheck whatever the other options say, and -i comes
  // before a diff.
  if (options.job.op == nseq::Operation::check)
    return runCheck(options);
  if (options.inPlace)
    return runInPlace(options);
  if (options.diff)
    return runDiff(options);
  return runStream(options);
}
