// Fuzz target over the nseq tool's own logic: its argument parsing, and its
// handling of the input stream (a file read twice, possibly from an offset,
// or a pipe spooled to a temporary file) and of the line-end choice. The
// output must be the in-memory job's for the parsed options.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/options.h"
#include "cli/process.h"
#include "fuzz_support.h"
#include "interface/run/job.h"
#include "interface/run/run.h"

namespace {

using nseq::cli::Options;

// Input layout: byte 0 holds the flags (bit 0: the program comes through a
// pipe; bit 1: the file is read from an offset, behind a line of junk) and,
// in bits 4..6, how many arguments follow, each ended by a NUL byte. The
// rest is the program.
struct Parsed {
  bool pipe = false;
  bool offset = false;
  std::vector<std::string> args;
  std::string_view program;
};

Parsed split(const std::uint8_t *data, std::size_t size) {
  Parsed p;
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  if (rest.empty())
    return p;
  unsigned flags = static_cast<unsigned char>(rest[0]);
  rest.remove_prefix(1);
  p.pipe = (flags & 1) != 0;
  p.offset = (flags & 2) != 0;
  unsigned count = (flags >> 4) & 7;
  for (unsigned i = 0; i < count && !rest.empty(); ++i) {
    std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos)
      nul = rest.size();
    p.args.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul < rest.size() ? nul + 1 : nul);
  }
  p.program = rest;
  return p;
}

bool sameOptions(const Options &a, const Options &b) {
  const nseq::JobOptions &x = a.job, &y = b.job;
  return a.request == b.request && x.op == y.op &&
         x.numbering.start == y.numbering.start &&
         x.numbering.step == y.numbering.step &&
         x.numbering.width == y.numbering.width &&
         x.numbering.max == y.numbering.max &&
         x.numbering.onlyNumbered == y.numbering.onlyNumbered &&
         x.targets == y.targets && x.eol == y.eol && x.keep == y.keep &&
         x.keepNumbered == y.keepNumbered && x.force == y.force &&
         x.libraryRules == y.libraryRules && a.inPlace == b.inPlace &&
         a.diff == b.diff && a.verbose == b.verbose && a.files == b.files;
}

std::string readAll(std::FILE *file) {
  std::string text;
  std::rewind(file);
  char buffer[1 << 14];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0)
    text.append(buffer, got);
  return text;
}

// A stream that yields `program`: a pipe when it fits in one, otherwise
// (or when `pipe` is false) a file, positioned behind a junk line when
// `offset` is set.
std::FILE *openInput(std::string_view program, bool pipe, bool offset) {
  if (pipe) {
    int fds[2];
    FUZZ_CHECK(::pipe(fds) == 0, std::strerror(errno));
    int capacity = fcntl(fds[1], F_GETPIPE_SZ);
    if (capacity >= 0 && static_cast<std::size_t>(capacity) < program.size())
      capacity =
          fcntl(fds[1], F_SETPIPE_SZ,
                static_cast<int>(program.size() < (1u << 20) ? program.size()
                                                             : (1u << 20)));
    if (capacity >= 0 && static_cast<std::size_t>(capacity) >= program.size()) {
      std::size_t done = 0;
      while (done < program.size()) {
        ssize_t n = write(fds[1], program.data() + done, program.size() - done);
        FUZZ_CHECK(n > 0, std::strerror(errno));
        done += static_cast<std::size_t>(n);
      }
      close(fds[1]);
      std::FILE *in = fdopen(fds[0], "rb");
      FUZZ_CHECK(in != nullptr, std::strerror(errno));
      return in;
    }
    close(fds[0]);
    close(fds[1]);
  }
  static const std::string path = std::string(std::getenv("HOME")) + "/in.nc";
  static const char junk[] = "junk before the program\r\n";
  std::FILE *file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr, std::strerror(errno));
  if (offset)
    std::fwrite(junk, 1, sizeof junk - 1, file);
  FUZZ_CHECK(std::fwrite(program.data(), 1, program.size(), file) ==
                     program.size() &&
                 std::fclose(file) == 0,
             "cannot write the input file");
  std::FILE *in = std::fopen(path.c_str(), "rb");
  FUZZ_CHECK(in != nullptr, std::strerror(errno));
  if (offset)
    FUZZ_CHECK(std::fseek(in, sizeof junk - 1, SEEK_SET) == 0, "fseek");
  return in;
}

void checkRun(const Parsed &p, const Options &options) {
  nseq_fuzz::usePrivateHome();
  std::FILE *in = openInput(p.program, p.pipe, p.offset);
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  FUZZ_CHECK(out && err, "tmpfile");
  nseq::cli::StreamResult result;
  result.err = err;
  bool ok = nseq::cli::processStream(in, "in", out, "out", options, result);
  std::fclose(in);
  if (ok && !result.cutNote.empty())
    nseq::cli::reportError(err, "in", result.cutNote);
  const std::string written = readAll(out);
  const std::string said = readAll(err);
  std::fclose(out);
  std::fclose(err);

  // The streaming path gives what the job in memory gives.
  const nseq::JobResult job = nseq::runJob(options.job, p.program, "in");
  FUZZ_CHECK(ok == (job.exit == 0),
             "the tool and the job disagree on success: " +
                 result.failure.reason + " / " + job.error);
  if (!ok) {
    FUZZ_CHECK(written.empty(), "a failed run wrote output");
    return;
  }
  FUZZ_CHECK(written == job.output, "the tool's output differs from the job's");
  // The tool words a text cut at a 0x1A byte last, as it reports it.
  std::string expected, cut;
  for (const nseq::JobFinding &f : job.findings)
    if (f.line == 0 && f.jump.empty())
      cut += "nseq: in: " + f.message + "\n";
    else
      expected += nseq::formatFinding("in", f) + "\n";
  expected += cut;
  FUZZ_CHECK(said == expected, "unexpected message: " + said);
}

} // namespace

namespace nseq_fuzz {

namespace {
const std::vector<std::vector<const char *>> frameArgs = {
    {"add"},
    {"del"},
    {"add", "--start", "10"},
    {"add", "--step", "10", "--width", "4", "--max", "99999", "--targets",
     "all"},
    {"add", "--only-numbered", "--eol", "lf"},
    {"del", "--targets", "M97,G71", "--eol=crlf"},
    {"add", "--library-rules", "--start=-2147483648"},
    {"add", "--control", "fanuc", "--step", "10"},
    {"del", "--control", "haas"},
    {"add", "--start", "2147483647", "--targets", "M98"},
    {"add", "--library-rules"},
    {"del", "--library-rules", "--targets", "all"},
    {"add", "--keep-numbered", "--keep", "5,N70"},
    {"del", "--force"},
};
} // namespace

unsigned frameVariants() { return static_cast<unsigned>(frameArgs.size() * 3); }

std::string frame(std::string_view program, unsigned variant) {
  variant %= frameVariants();
  const auto &args = frameArgs[variant / 3];
  unsigned how = variant % 3; // a file, a pipe, a file from an offset
  std::string input(1,
                    static_cast<char>((args.size() << 4) | (how == 1 ? 1 : 0) |
                                      (how == 2 ? 2 : 0)));
  for (const char *a : args) {
    input += a;
    input += '\0';
  }
  input += program;
  return input;
}

} // namespace nseq_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const Parsed p = split(data, size);
  std::vector<const char *> argv{"nseq"};
  for (const std::string &a : p.args)
    argv.push_back(a.c_str());
  const int argc = static_cast<int>(argv.size());

  Options options, again;
  std::string error, error2;
  bool ok = nseq::cli::parseArguments(argc, argv.data(), options, error);
  bool ok2 = nseq::cli::parseArguments(argc, argv.data(), again, error2);
  FUZZ_CHECK(ok == ok2 && error == error2 && sameOptions(options, again),
             "parsing the same arguments twice differed");
  if (!ok) {
    FUZZ_CHECK(!error.empty(), "a usage error without a message");
    return 0;
  }
  const nseq::NumberingOptions &n = options.job.numbering;
  FUZZ_CHECK(n.start >= INT_MIN && n.start <= INT_MAX && n.step >= 1 &&
                 n.width >= 0 && n.width <= 18 && n.max >= n.step,
             "the parser let an option out of its range");
  const unsigned targets = options.job.targets;
  FUZZ_CHECK((targets & nseq::targetGoto) &&
                 !(targets & ~static_cast<unsigned>(nseq::targetAll)),
             "the parser made unknown target words");
  if (options.request == nseq::cli::Request::run &&
      options.job.op != nseq::Operation::check && !options.inPlace &&
      !options.diff)
    checkRun(p, options);
  return 0;
}
