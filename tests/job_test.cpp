// The tool's job: option values as the page and the command line give
// them, the refusals, the file checks, the summary; the promise of add and
// del (every jump lands where it did, or the tool refuses) over the shared
// cases, the real programs and generated ones; and the streaming path of
// the tool giving the job's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "cli/options.h"
#include "cli/process.h"
#include "interface/run/job.h"
#include "tests/support/case_tables.h"
#include "tests/support/job_options.h"
#include "tests/support/jump_property.h"
#include "tests/support/test_files.h"

namespace {

using nseq::JobOptions;
using nseq::JobResult;
using nseq::Operation;

using nseq_test::jobOptions;

TEST(JobOptions, ValuesAsThePageGivesThem) {
  JobOptions o = jobOptions(Operation::add, {{"start", "100"},
                                             {"step", "10"},
                                             {"width", "4"},
                                             {"max", "9999"},
                                             {"targets", "goto,M97"},
                                             {"keep", "30,N0040"},
                                             {"keep-numbered", "true"},
                                             {"only-numbered", "false"},
                                             {"eol", "LF"}});
  EXPECT_EQ(o.numbering.start, 100);
  EXPECT_EQ(o.numbering.step, 10);
  EXPECT_EQ(o.numbering.width, 4);
  EXPECT_EQ(o.numbering.max, 9999);
  EXPECT_EQ(o.targets, nseq::targetGoto | nseq::targetM97);
  EXPECT_EQ(o.keep, (std::vector<std::string>{"30", "0040"}));
  EXPECT_TRUE(o.keepNumbered);
  EXPECT_FALSE(o.numbering.onlyNumbered);
  EXPECT_EQ(o.eol, nseq::JobEol::lf);
  // The defaults: the machine rules, every target word, start at the step.
  o = jobOptions(Operation::del);
  EXPECT_FALSE(o.libraryRules);
  EXPECT_EQ(o.targets, nseq::targetAll);
  o = jobOptions(Operation::add, {{"library-rules", ""}, {"step", "5"}});
  EXPECT_EQ(o.targets, nseq::targetGoto);
  EXPECT_EQ(o.numbering.start, 5);

  const struct {
    Operation op;
    const char *name, *value, *error;
  } bad[] = {
      {Operation::add, "begin", "1", "unknown option '--begin'"},
      {Operation::del, "start", "1", "option --start does not apply to del"},
      {Operation::check, "keep", "1", "option --keep does not apply to check"},
      {Operation::add, "force", "yes", "option --force takes no value"},
      {Operation::add, "start", "1x",
       "--start takes an integer from -2147483648 to 2147483647, not '1x'"},
      {Operation::add, "keep", "N",
       "--keep takes comma-separated block "
       "numbers, not 'N'"},
      {Operation::add, "eol", "lfcr", "--eol takes crlf, lf or cr, not 'lfcr'"},
  };
  for (const auto &b : bad) {
    JobOptions options;
    options.op = b.op;
    std::string error;
    EXPECT_FALSE(nseq::setJobOption(options, b.name, b.value, error)) << b.name;
    EXPECT_EQ(error, b.error);
  }
  JobOptions options;
  std::string error;
  ASSERT_TRUE(nseq::setJobOption(options, "start", "50", error));
  ASSERT_TRUE(nseq::setJobOption(options, "max", "40", error));
  EXPECT_FALSE(nseq::finishJobOptions(options, error));
  EXPECT_EQ(error, "--max must be at least --start (50)");
}

TEST(Job, RefusesAComputedJumpAndSaysWhatMakesItSafe) {
  const std::string program = "N10 #140=51\nN20 GOTO#140\nN51 M99\n";
  const struct {
    Operation op;
    std::vector<std::pair<const char *, const char *>> options;
    int exit;
    std::string output;
    std::string finding; // as the tool prints it
  } cases[] = {
      {Operation::add,
       {},
       1,
       "",
       "p.nc:2: GOTO#140: computed jump; it may land on any numbered block: "
       "use --keep-numbered (or --force)"},
      {Operation::del,
       {},
       1,
       "",
       "p.nc:2: GOTO#140: computed jump; it may land on any numbered block, "
       "and del strips them: use --force"},
      {Operation::add, {{"keep-numbered", ""}}, 0, program, ""},
      {Operation::add,
       {{"force", ""}},
       0,
       "N1 #140=51\nN2 GOTO#140\nN3 M99\n",
       "p.nc:2: warning: GOTO#140: computed jump; it may land on any "
       "numbered block: use --keep-numbered (or --force)"},
      {Operation::add,
       {{"library-rules", ""}},
       0,
       "N1 #140=51\nN2 GOTO#140\nN3 M99\n",
       ""},
  };
  for (const auto &c : cases) {
    const JobResult r =
        nseq::runJob(jobOptions(c.op, c.options), program, "p.nc");
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_EQ(r.output, c.output);
    if (c.finding.empty()) {
      EXPECT_TRUE(r.findings.empty());
    } else {
      ASSERT_EQ(r.findings.size(), 1u);
      EXPECT_EQ(nseq::formatFinding("p.nc", r.findings[0]), c.finding);
      EXPECT_EQ(r.summary.refused, c.exit == 1 ? 1u : 0u);
    }
  }
}

TEST(Job, KeepListAndKeepNumbered) {
  // --keep keeps a number no jump of the file names, and hands it to none.
  JobResult r = nseq::runJob(jobOptions(Operation::add, {{"keep", "2,30"}}),
                             "G00\nN30 G01\nG02\nG03\n", "p");
  EXPECT_EQ(r.output, "N1 G00\nN30 G01\nN3 G02\nN4 G03\n");
  r = nseq::runJob(jobOptions(Operation::del, {{"keep", "30"}}),
                   "N10 G00\nN30 G01\n", "p");
  EXPECT_EQ(r.output, "G00\nN30 G01\n");
  // --keep-numbered: numbered blocks keep their numbers, fresh ones avoid
  // them.
  r = nseq::runJob(jobOptions(Operation::add, {{"keep-numbered", ""}}),
                   "G00\nN2 G01\nG02\nN1 G03\nGOTO#1\n", "p");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.output, "N3 G00\nN2 G01\nN4 G02\nN1 G03\nN5 GOTO#1\n");
}

TEST(Job, MaxExhaustedOrWrapped) {
  // Every number up to --max is a jump's: no fresh number is left.
  JobResult r =
      nseq::runJob(jobOptions(Operation::add, {{"max", "3"}}),
                   "N1 G00\nN2 G01\nN3 G02\nG03\nGOTO1\nGOTO2\nGOTO3\n", "p");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.output, "");
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(nseq::formatFinding("p", r.findings[0]),
            "p: every number from 1 to --max 3 is kept for a jump or a "
            "block; no fresh number is left (raise --max)");
  // A wrap is said once, with the line.
  r = nseq::runJob(jobOptions(Operation::add, {{"start", "5"}, {"max", "6"}}),
                   "A\nB\nC\nD\nE\n", "p");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.output, "N5 A\nN6 B\nN5 C\nN6 D\nN5 E\n");
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(nseq::formatFinding("p", r.findings[0]),
            "p:3: warning: numbering passed --max 6 and started again at 5");
}

TEST(Job, FilesThatAreNotWhatTheySeem) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char *name;
    Operation op;
    std::vector<std::pair<const char *, const char *>> options;
    std::string in, out, error;
  } cases[] = {
      {"a byte-order mark is kept and no part of the first line",
       Operation::add,
       {},
       bom + "N10 G00\nGOTO10\n",
       bom + "N10 G00\nN1 GOTO10\n",
       ""},
      {"the library's rules read the mark as text",
       Operation::add,
       {{"library-rules", ""}},
       bom + "N10 G00\n",
       "N1 " + bom + "N10 G00\n",
       ""},
      {"bytes from the 0x1A byte on are carried",
       Operation::del,
       {},
       "N1 G00\r\n\x1A(REST)\r\n\x1A",
       "G00\r\n\x1A(REST)\r\n\x1A",
       ""},
      {"the library's rules end the text there",
       Operation::del,
       {{"library-rules", ""}},
       "N1 G00\r\n\x1A(REST)\r\n",
       "G00\r\n",
       ""},
      {"UTF-16 with its mark",
       Operation::add,
       {},
       std::string("\xFF\xFEG\0\n\0", 6),
       "",
       "the file looks like UTF-16 text; nseq reads 8-bit text (convert it, "
       "or use --force)"},
      {"UTF-16 without a mark",
       Operation::check,
       {},
       std::string("G\0"
                   "0\0"
                   "0\0\n\0",
                   8),
       "",
       "the file looks like UTF-16 text; nseq reads 8-bit text (convert it, "
       "or use --force)"},
      {"a NUL byte within a line",
       Operation::del,
       {},
       std::string("N1 G00\nN2 A\0B\n", 14),
       "",
       "line 2 holds a NUL byte; this is no program text (use --force to "
       "treat it anyway)"},
      {"--force treats it anyway",
       Operation::del,
       {{"force", ""}},
       std::string("N1 G00\nN2 A\0B\n", 14),
       std::string("G00\nA\0B\n", 8),
       ""},
  };
  for (const auto &c : cases) {
    const JobResult r = nseq::runJob(jobOptions(c.op, c.options), c.in, "p");
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.exit, c.error.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(r.output, c.out) << c.name;
  }
}

TEST(Job, CheckAsTheToolPrintsIt) {
  JobResult r =
      nseq::runJob(jobOptions(Operation::check),
                   "O1\nN10\nGOTO10\nO2\nN10\nGOTO10\nGOTO7\n", "p.nc");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.output, "p.nc:7: GOTO7: no block carries N7\n");
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].line, 7u);
  EXPECT_EQ(r.findings[0].jump, "GOTO7");
  EXPECT_FALSE(r.findings[0].warning);
  // Past the first line the check reads runs of lines: a NUL byte's line,
  // lone CR line ends, and a line feed late in a text of lone CRs (read
  // again with line feeds: one line, whose GOTO finds no N20).
  const struct {
    std::string in, output;
    int exit;
  } cases[] = {
      {std::string("N1 G00\nN2 X1\nN3 A\0B\nGOTO7\n", 25),
       "line 3 holds a NUL byte; this is no program text (use --force to "
       "treat it anyway)",
       1},
      {"O1\rN10 X\rGOTO 10\rGOTO 7\rM30\r",
       "p.nc:4: GOTO 7: no block carries N7\n", 1},
      {"O1\rN10 X\rGOTO 20\rN20 X\n", "p.nc:1: GOTO 20: no block carries N20\n",
       1},
  };
  for (const auto &c : cases) {
    r = nseq::runJob(jobOptions(Operation::check), c.in, "p.nc");
    EXPECT_EQ(r.output + r.error, c.output) << c.in;
    EXPECT_EQ(r.exit, c.exit) << c.in;
  }
}

TEST(Job, SummaryOfWhatWasDone) {
  JobResult r = nseq::runJob(jobOptions(Operation::add),
                             "N4 G00\nG01\nN0009 G02\nGOTO4\nGOTO9\n%\n", "p");
  EXPECT_EQ(nseq::formatSummary(Operation::add, r.summary),
            "3 blocks numbered, 2 kept (N4, N0009), 0 refused");
  r = nseq::runJob(jobOptions(Operation::del), "N4 G00\nN5 G01\nG02\nGOTO4\n",
                   "p");
  EXPECT_EQ(nseq::formatSummary(Operation::del, r.summary),
            "1 number stripped, 1 kept (N4), 0 refused");
}

// ---------------------------------------------------------------------------
// The promise, and the streaming path.

// Programs with what real ones hold: indented numbers, lower-case n, skip
// levels, ":" and "<" lines, names, computed jumps, cycles, comments.
std::string generatedProgram(std::mt19937 &random) {
  const char *pieces[] = {
      "  N%d G00 X1\n",
      "n%04d g01 y2\n",
      "/N%d M01\n",
      "/2 N%d G00\n",
      "/3N%d M01\n",
      "GOTO%d\n",
      "GOTO 0%d\n",
      "GOTO N%d\n",
      "G71 P%d Q%d\n",
      "G70 P%d Q%d\n",
      "M97 P%d\n",
      "M99 P%d\n",
      "(GOTO %d)\n",
      "N%d G01\n",
      "N%d NEND:\n",
      "NLOOP G00\n",
      "GOTO NLOOP\n",
      ":0%d\n",
      "<PART%d.NC>\n",
      "%%\n",
      "$NAME.MIN%%\n",
      ";$PATH=/_N_MPF\n",
      "// N%d note\n",
      "G73 X1 Q%d\n",
      "\tN%d G02\n",
      "N%d\n",
      "G01 X%d\n",
      "\n",
      "O%d\n",
      "IF[#1EQ%d]GOTO#1\n",
      "M97 P#%d\n",
      // The constructs of the other controls.
      "G65 H80 P%d\n",
      "G65 H83 P%d Q#1 R#2\n",
      "M98 H%d\n",
      "@100 K-%d\n",
      "@136 R1 K3 K%d\n",
      "IF [VC1 LT 3] N%d\n",
      "(RPT N%d,N%d) N3\n",
      "$GOTO N%d\n",
      "N%d: X1\n",
      "[LABEL1] X0\n",
      "$GOTO [LABEL1]\n",
      "L SEQUENCE N%d N%d\n",
      "G20 L%d\n",
      "(START) N%d G00\n",
      "N%d METKA1:\n",
      "GOTOB METKA1\n",
      "GOTOF METKA1\n",
      "N99999999 %%PART G71 *\n",
      "G73 X1. Z-2. R1. Q%d P%d\n",
      "K%d K%d\n",
      "@111 R1 K%d K%d\n",
  };
  std::uniform_int_distribution<int> pick(0,
                                          sizeof pieces / sizeof *pieces - 1);
  std::uniform_int_distribution<int> number(1, 40);
  std::uniform_int_distribution<int> lines(5, 60);
  std::string program;
  char line[64];
  for (int n = lines(random); n > 0; --n) {
    std::snprintf(line, sizeof line, pieces[pick(random)], number(random),
                  number(random));
    program += line;
  }
  return program;
}

struct Named {
  std::string name, text;
};

std::vector<Named> programs() {
  std::vector<Named> all;
  for (const auto &c : nseq_test::programCases())
    all.push_back({c.name, c.in});
  for (const auto &path : nseq_test::corpusFiles())
    all.push_back({path.filename().string(), nseq_test::slurp(path)});
  std::mt19937 random(20261223);
  for (int i = 0; i < 300; ++i)
    all.push_back({"generated " + std::to_string(i), generatedProgram(random)});
  return all;
}

const std::vector<std::vector<std::pair<const char *, const char *>>>
    addOptions = {{},
                  {{"step", "10"}, {"start", "100"}},
                  {{"keep-numbered", ""}},
                  {{"only-numbered", ""}, {"width", "4"}}};

TEST(Promise, EveryJumpLandsWhereItDidOrTheToolRefuses) {
  std::size_t refused = 0, written = 0;
  for (const Named &p : programs()) {
    for (Operation op : {Operation::add, Operation::del}) {
      for (const auto &values : addOptions) {
        if (op == Operation::del && !values.empty())
          continue;
        const JobOptions options = jobOptions(op, values);
        const JobResult r = nseq::runJob(options, p.text, "p");
        SCOPED_TRACE(p.name + (op == Operation::add ? " add" : " del"));
        if (r.exit != 0) {
          // Refused, with a reason, and nothing written.
          EXPECT_TRUE(!r.findings.empty() || !r.error.empty());
          EXPECT_EQ(r.output, "");
          ++refused;
          continue;
        }
        nseq_test::JumpPromise promise;
        promise.numbersKept = options.keepNumbered;
        EXPECT_EQ(nseq_test::checkJumpPromise(p.text, r.output, promise), "")
            << p.text;
        ++written;
      }
    }
  }
  // Both sides of the promise were exercised.
  EXPECT_NE(refused, 0u);
  EXPECT_NE(written, 0u);
}

TEST(Promise, TheCheckerSeesABrokenJump) {
  // The faults the library's rules make, as the checker must see them.
  const struct {
    const char *in, *out;
  } broken[] = {
      {"N0100 X1\nGOTO100\n", "N1 X1\nN2 GOTO100\n"},
      {"  N10 G00\n", "N1 N10 G00\n"},
      {"/2 G00\n", "N1 /G00\n"},
      {":0097\n", "N1 :0097\n"},
      {"NLOOP G00\nGOTO NLOOP\n", "N1 LOOP G00\nN2 GOTO NLOOP\n"},
      {"M97 P5\nN5 A\n", "N1 M97 P5\nN2 A\n"},
      {"G00\nGOTO7\n", "N7 G00\nN8 GOTO7\n"},
  };
  for (const auto &b : broken)
    EXPECT_NE(nseq_test::checkJumpPromise(b.in, b.out), "") << b.in;
}

// The text with its line feeds as CRs.
std::string loneCr(std::string text) {
  for (char &c : text)
    if (c == '\n')
      c = '\r';
  return text;
}

// A text whose lines end in a lone CR gives what the same text with line
// feeds gives, with CRs for them, and check names the same lines: short
// programs, and one long enough to be shared out.
TEST(Job, LoneCrLinesAreLines) {
  std::vector<Named> all = programs();
  std::mt19937 random(11);
  std::string lengthy;
  while (lengthy.size() < (3u << 20))
    lengthy += generatedProgram(random);
  all.push_back({"long", lengthy});
  for (const Named &p : all) {
    // One with line feeds and no CR or 0x1A byte, which would tell it apart.
    if (p.text.find('\n') == std::string::npos ||
        p.text.find_first_of("\r\x1A") != std::string::npos)
      continue;
    SCOPED_TRACE(p.name);
    for (Operation op : {Operation::add, Operation::del, Operation::check}) {
      const JobOptions options = jobOptions(op);
      const JobResult lf = nseq::runJob(options, p.text, "p");
      const JobResult cr = nseq::runJob(options, loneCr(p.text), "p");
      EXPECT_EQ(cr.exit, lf.exit);
      EXPECT_TRUE(cr.output ==
                  (op == Operation::check ? lf.output : loneCr(lf.output)));
      ASSERT_EQ(cr.findings.size(), lf.findings.size());
      for (std::size_t i = 0; i < cr.findings.size(); ++i)
        EXPECT_EQ(nseq::formatFinding("p", cr.findings[i]),
                  nseq::formatFinding("p", lf.findings[i]));
    }
  }
}

// Programs long enough for the first pass to be shared out: many pieces,
// line ends of both kinds, a hazard near the end, and the bytes that send
// the pass back to reading line by line after it began.
std::vector<Named> longPrograms() {
  std::mt19937 random(7);
  std::string text;
  while (text.size() < (5u << 20))
    text += generatedProgram(random);
  // No computed jump but near the end, where its line must be counted.
  std::string plain;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf + 1 - at);
    at = lf + 1;
    if (line.find('#') == std::string::npos)
      plain += line;
  }
  std::string crlf = nseq_test::withCrLf(plain);
  // Every few hundred lines a jump to a number of its own, and the block
  // it names: whether each is kept shows in the output, in every piece.
  // `extra` goes in every tenth time.
  auto spread = [&](const std::string &base, const char *jump,
                    const char *extra, std::size_t middle) {
    std::string out;
    std::size_t lines = 0;
    int n = 5000;
    char line[96];
    for (std::size_t at = 0; at < base.size();) {
      if (at >= middle) {
        out += "o100 sub\n";
        middle = std::string::npos;
      }
      std::size_t lf = base.find('\n', at);
      out.append(base, at, lf + 1 - at);
      at = lf + 1;
      if (++lines % 300 == 0) {
        n += 2;
        std::snprintf(line, sizeof line, jump, n, n + 1);
        out += line;
        std::snprintf(line, sizeof line, "N%d G01 X1\nN%d G01 X2\n", n, n + 1);
        out += line;
        if (lines % 3000 == 0)
          out += extra;
      }
    }
    return out;
  };
  return {
      {"long, labels in every piece",
       spread(plain, "IF [#1 LT 3] GOTO%d (GOTO%d)\n", "", std::string::npos)},
      {"long, computed jumps in every piece",
       spread(plain, "M97 P%d\nM99 P%d\n", "IF[#1EQ2]GOTO#3\nm97 p#4\n",
              std::string::npos)},
      {"long, o-word subroutines from the middle on",
       spread(plain, "G71 P%d Q%d\n", "g70 p1 q2\n", plain.size() / 2)},
      {"long", plain},
      {"long, CR LF", crlf},
      {"long, a computed jump at the end", plain + "GOTO#1\n"},
      {"long, o-word subroutines late", plain + "o100 sub\nG71 Q5\n"},
      {"long, a NUL byte late", plain + std::string("A\0B\n", 4)},
      {"long, a 0x1A byte late", plain + "\x1A(REST)"},
      {"long, a byte-order mark", "\xEF\xBB\xBF" + plain.substr(0, 3u << 20)},
      {"long, lone CR", loneCr(plain)},
      {"long, lone CR with a line feed late", loneCr(plain) + "G01\n"},
      {"long, one line with a CR late",
       std::string(3u << 20, 'X') + "\rG00\r"}};
}

// Standard input as a file, or (where the system has pipes) through a pipe
// that a thread of its own fills: the tool then spools it for its second
// pass.
enum class Input { file, pipe };

std::FILE *openInput(const std::string &text, Input kind, std::thread &feeder) {
  if (kind == Input::file) {
    std::FILE *in = std::tmpfile();
    if (in) {
      std::fwrite(text.data(), 1, text.size(), in);
      std::rewind(in);
    }
    return in;
  }
#ifndef _WIN32
  int ends[2];
  if (pipe(ends) != 0)
    return nullptr;
  feeder = std::thread([&text, fd = ends[1]] {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = write(fd, text.data() + done, text.size() - done);
      if (put <= 0)
        break;
      done += static_cast<std::size_t>(put);
    }
    close(fd);
  });
  return fdopen(ends[0], "rb");
#else
  (void)feeder;
  return nullptr;
#endif
}

// The tool's streaming path (a file read twice, shared out among threads,
// or a pipe spooled and read again) against the job in memory.
TEST(Stream, GivesTheJobsBytes) {
  std::vector<Named> all = programs();
  // Through a pipe too: the long programs, spooled and read in many runs.
  const std::size_t firstLong = all.size();
  for (Named &p : longPrograms())
    all.push_back(std::move(p));
  for (std::size_t index = 0; index < all.size(); ++index) {
    const Named &p = all[index];
    // --rewrite plans in a first pass of its own; the library's rules list
    // the library's labels.
    auto optionSets = addOptions;
    optionSets.push_back({{"rewrite", ""}});
    optionSets.push_back({{"rewrite", ""}, {"control", "fanuc"}});
    optionSets.push_back({{"library-rules", ""}, {"targets", "all"}});
    for (Operation op : {Operation::add, Operation::del}) {
      for (const auto &values : optionSets) {
        if (op == Operation::del && !values.empty())
          continue;
        nseq::cli::Options options;
        options.job = jobOptions(op, values);
        options.threads = 4;
        SCOPED_TRACE(p.name + (op == Operation::add ? " add" : " del"));
        const JobResult job = nseq::runJob(options.job, p.text, "p");

        std::vector<Input> kinds{Input::file};
        if (index >= firstLong && values.empty())
          kinds.push_back(Input::pipe);
        for (Input kind : kinds) {
          SCOPED_TRACE(kind == Input::file ? "file" : "pipe");
          std::thread feeder;
          std::FILE *in = openInput(p.text, kind, feeder);
#ifdef _WIN32
          if (!in && kind == Input::pipe)
            continue;
#endif
          std::FILE *out = std::tmpfile();
          std::FILE *err = std::tmpfile();
          ASSERT_TRUE(in && out && err);
          nseq::cli::StreamResult result;
          result.err = err;
          const bool ok =
              nseq::cli::processStream(in, "p", out, "out", options, result);
          std::string written;
          std::rewind(out);
          char buffer[1 << 14];
          std::size_t got;
          while ((got = std::fread(buffer, 1, sizeof buffer, out)) != 0)
            written.append(buffer, got);
          // What the tool left unread of a pipe, so that its feeder ends.
          while (std::fread(buffer, 1, sizeof buffer, in) != 0) {
          }
          if (feeder.joinable())
            feeder.join();
          std::fclose(in);
          std::fclose(out);
          std::fclose(err);
          EXPECT_EQ(ok, job.exit == 0) << result.failure.reason << job.error;
          EXPECT_TRUE(written == job.output);
          EXPECT_EQ(result.findings.size(), job.findings.size());
          for (std::size_t i = 0;
               i < result.findings.size() && i < job.findings.size(); ++i)
            EXPECT_EQ(nseq::formatFinding("p", result.findings[i]),
                      nseq::formatFinding("p", job.findings[i]));
        }
      }
    }
  }
}

} // namespace
