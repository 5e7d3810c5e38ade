#include "interface/run/job.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <new>

#include "interface/run/check.h"
#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/block_head.h"
#include "rules/line_routines.h"
#include "rules/numbering.h"
#include "rules/removal.h"
#include "rules/targets.h"

namespace nseq {

namespace {

constexpr unsigned opBit(JobOp op) { return 1u << static_cast<unsigned>(op); }
constexpr unsigned forAdd = opBit(JobOp::add);
constexpr unsigned forAddDel = forAdd | opBit(JobOp::del);
constexpr unsigned forAll = forAddDel | opBit(JobOp::check);

struct JobOptionSpec {
  const char *name;
  bool flag;
  unsigned ops;
};

const JobOptionSpec jobOptionSpecs[] = {
    {"start", false, forAdd},        {"step", false, forAdd},
    {"width", false, forAdd},        {"max", false, forAdd},
    {"only-numbered", true, forAdd}, {"keep-numbered", true, forAdd},
    {"keep", false, forAddDel},      {"eol", false, forAddDel},
    {"targets", false, forAll},      {"force", true, forAll},
    {"library-rules", true, forAll},
};

const JobOptionSpec *findSpec(std::string_view name) {
  for (const auto &spec : jobOptionSpecs)
    if (name == spec.name)
      return &spec;
  return nullptr;
}

const char *opName(JobOp op) {
  switch (op) {
  case JobOp::add:
    return "add";
  case JobOp::del:
    return "del";
  case JobOp::check:
    return "check";
  }
  return "";
}

bool parseInteger(std::string_view text, long long low, long long high,
                  long long &value) {
  long long parsed = 0;
  const char *end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, parsed);
  if (text.empty() || result.ec != std::errc() || result.ptr != end ||
      parsed < low || parsed > high)
    return false;
  value = parsed;
  return true;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i]))
      return false;
  return true;
}

bool parseTargetList(std::string_view list, unsigned &targets,
                     std::string &error) {
  unsigned result = targetGoto;
  for (;;) {
    std::size_t comma = list.find(',');
    std::string_view word = list.substr(0, comma);
    unsigned bits = 0;
    if (!targetWordBits(word, bits)) {
      // GOTO always counts: not offered.
      std::string names;
      for (std::size_t i = 1; i < targetWordCount; ++i)
        names += std::string(i > 1 ? ", " : "") + targetWordNames[i].name;
      error = "--targets: unknown word '" + std::string(word) +
              "' (choose from " + names + ")";
      return false;
    }
    result |= bits;
    if (comma == std::string_view::npos)
      break;
    list.remove_prefix(comma + 1);
  }
  targets = result;
  return true;
}

bool parseKeepList(std::string_view list, std::vector<std::string> &keep,
                   std::string &error) {
  for (;;) {
    std::size_t comma = list.find(',');
    std::string_view number = list.substr(0, comma);
    // "N100" is written as a block carries it; the digits are the number.
    if (!number.empty() && (number[0] == 'N' || number[0] == 'n'))
      number.remove_prefix(1);
    bool digits = !number.empty();
    for (char c : number)
      digits = digits && isDigit(c);
    if (!digits) {
      error = "--keep takes comma-separated block numbers, not '" +
              std::string(list.substr(0, comma)) + "'";
      return false;
    }
    keep.emplace_back(number);
    if (comma == std::string_view::npos)
      return true;
    list.remove_prefix(comma + 1);
  }
}

} // namespace

bool isJobOption(std::string_view name) { return findSpec(name) != nullptr; }

bool isJobFlag(std::string_view name) {
  const JobOptionSpec *spec = findSpec(name);
  return spec && spec->flag;
}

bool jobOptionApplies(JobOp op, std::string_view name) {
  const JobOptionSpec *spec = findSpec(name);
  return spec && (spec->ops & opBit(op));
}

bool setJobOption(JobOptions &options, std::string_view name,
                  std::string_view value, std::string &error) {
  const JobOptionSpec *spec = findSpec(name);
  const std::string dashed = "--" + std::string(name);
  if (!spec) {
    error = "unknown option '" + dashed + "'";
    return false;
  }
  if (!(spec->ops & opBit(options.op))) {
    error = "option " + dashed + " does not apply to " + opName(options.op);
    return false;
  }
  bool on = true;
  if (spec->flag) {
    if (value == "false")
      on = false;
    else if (!value.empty() && value != "true") {
      error = "option " + dashed + " takes no value";
      return false;
    }
  }
  const std::string text(value);
  long long number = 0;
  NumberingOptions &n = options.numbering;
  if (name == "start") {
    if (!parseInteger(value, INT_MIN, INT_MAX, number)) {
      error = "--start takes an integer from -2147483648 to 2147483647, "
              "not '" +
              text + "'";
      return false;
    }
    n.start = number;
    options.startGiven = true;
  } else if (name == "step") {
    if (!parseInteger(value, 1, INT_MAX, number)) {
      error =
          "--step takes an integer from 1 to 2147483647, not '" + text + "'";
      return false;
    }
    n.step = number;
  } else if (name == "width") {
    if (!parseInteger(value, 1, 18, number)) {
      error = "--width takes an integer from 1 to 18, not '" + text + "'";
      return false;
    }
    n.width = static_cast<int>(number);
  } else if (name == "max") {
    if (!parseInteger(value, 1, LLONG_MAX, number)) {
      error = "--max takes a positive integer, not '" + text + "'";
      return false;
    }
    n.max = number;
    options.maxGiven = true;
  } else if (name == "only-numbered") {
    n.onlyNumbered = on;
  } else if (name == "keep-numbered") {
    options.keepNumbered = on;
  } else if (name == "force") {
    options.force = on;
  } else if (name == "library-rules") {
    options.libraryRules = on;
  } else if (name == "targets") {
    if (!parseTargetList(value, options.targets, error))
      return false;
    options.targetsGiven = true;
  } else if (name == "keep") {
    if (!parseKeepList(value, options.keep, error))
      return false;
  } else if (name == "eol") {
    if (sameWord(value, "crlf"))
      options.eol = JobEol::crlf;
    else if (sameWord(value, "lf"))
      options.eol = JobEol::lf;
    else {
      error = "--eol takes crlf or lf, not '" + text + "'";
      return false;
    }
  }
  return true;
}

bool finishJobOptions(JobOptions &options, std::string &error) {
  NumberingOptions &n = options.numbering;
  // The library's rules protect GOTO alone unless told otherwise.
  if (options.libraryRules && !options.targetsGiven)
    options.targets = targetGoto;
  // Without --start every program counts from the step.
  if (!options.startGiven)
    n.start = n.step;
  if (options.maxGiven && n.max < n.step) {
    error = "--max must be at least the step (" + std::to_string(n.step) + ")";
    return false;
  }
  if (options.maxGiven && n.max < n.start) {
    error = "--max must be at least --start (" + std::to_string(n.start) + ")";
    return false;
  }
  if (options.keepNumbered && options.op != JobOp::add) {
    error = "--keep-numbered applies to add only";
    return false;
  }
  return true;
}

std::string formatFinding(std::string_view name, const JobFinding &finding) {
  std::string text(name);
  if (finding.line != 0)
    text += ":" + std::to_string(finding.line);
  text += ": ";
  if (finding.warning)
    text += "warning: ";
  if (!finding.jump.empty()) {
    text += finding.jump;
    text += ": ";
  }
  text += finding.message;
  return text;
}

std::string formatSummary(JobOp op, const JobSummary &summary) {
  std::string text = std::to_string(summary.numbered);
  text += op == JobOp::del ? " numbers stripped, " : " blocks numbered, ";
  text += std::to_string(summary.kept) + " kept";
  if (!summary.keptNumbers.empty()) {
    text += " (";
    for (std::size_t i = 0; i < summary.keptNumbers.size(); ++i) {
      if (i)
        text += ", ";
      text += summary.keptNumbers[i];
    }
    text += ")";
  }
  text += ", " + std::to_string(summary.refused) + " refused";
  return text;
}

// ---------------------------------------------------------------------------
// The file checks.

std::size_t byteOrderMarkSize(std::string_view bytes,
                              const JobOptions &options) {
  if (options.libraryRules)
    return 0;
  return bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

bool looksLikeUtf16(std::string_view head) {
  if (head.size() >= 2 && (head.compare(0, 2, "\xFF\xFE") == 0 ||
                           head.compare(0, 2, "\xFE\xFF") == 0))
    return true;
  // Latin text in UTF-16: every other byte is NUL.
  std::size_t pairs = head.size() / 2;
  if (pairs < 2)
    return false;
  bool evenNul = true, oddNul = true;
  for (std::size_t i = 0; i < pairs * 2; i += 2) {
    evenNul = evenNul && head[i] == '\0';
    oddNul = oddNul && head[i + 1] == '\0';
  }
  return evenNul != oddNul;
}

bool checkStart(std::string_view head, const JobOptions &options,
                std::string &error) {
  if (options.force || !looksLikeUtf16(head.substr(0, 512)))
    return true;
  error = "the file looks like UTF-16 text; nseq reads 8-bit text (convert "
          "it, or use --force)";
  return false;
}

std::string binaryError(std::uint64_t line) {
  return "line " + std::to_string(line) +
         " holds a NUL byte; this is no program text (use --force to treat "
         "it anyway)";
}

// ---------------------------------------------------------------------------
// The first pass.

AnalysisOptions analysisOptions(const JobOptions &options) {
  AnalysisOptions a;
  a.rules = options.libraryRules ? RuleSet::library : RuleSet::machine;
  a.targets = options.targets;
  a.forDel = options.op == JobOp::del;
  a.keepNumbered = options.keepNumbered;
  return a;
}

NumberingOptions ruleOptions(const JobOptions &options) {
  NumberingOptions n = options.numbering;
  n.rules = options.libraryRules ? RuleSet::library : RuleSet::machine;
  // The machine rules start every program at --start; the library's
  // start a program after the first at the step.
  if (!options.libraryRules)
    n.restart = n.start;
  n.keepNumbered = options.keepNumbered && options.op == JobOp::add;
  return n;
}

JobFirstPass::JobFirstPass(const JobOptions &options)
    : options_(options), analysis_(analysisOptions(options)),
      rules_(options.libraryRules ? RuleSet::library : RuleSet::machine) {}

JobFirstPass::~JobFirstPass() = default;

void JobFirstPass::line(std::string_view text) {
  ++lines_;
  if (!nulLine_ && std::memchr(text.data(), '\0', text.size()))
    nulLine_ = lines_;
  analysis_.feed(text);
  // Fresh numbers never equal a number that a block keeps.
  if (options_.keepNumbered) {
    bool carries = false;
    std::string_view digits = carriedNumber(text, rules_, carries);
    if (carries)
      analysis_.labels().add(digits);
  }
}

void feedLines(TextReader &reader, JobFirstPass &first, TextFacts &facts) {
  std::string_view line;
  bool firstLine = true;
  while (reader.next(line)) {
    if (firstLine) {
      facts.firstLineEnded = line.back() == '\n';
      facts.firstLineCrLf = facts.firstLineEnded && reader.lastLineHadCr();
      firstLine = false;
    }
    first.line(line);
  }
  facts.endedAtCtrlZ = reader.endedAtCtrlZ();
  facts.ctrlZOffset = reader.ctrlZOffset();
  facts.bytesAfterCtrlZ = reader.bytesAfterCtrlZ();
  facts.textBytes = reader.textBytes();
}

bool JobFirstPass::finish(LabelTable &labels,
                          std::vector<JobFinding> &findings) {
  analysis_.finish();
  for (const std::string &number : options_.keep)
    analysis_.labels().add(number);
  bool refuse = false;
  for (const Hazard &hazard : analysis_.hazards()) {
    findings.push_back(
        {hazard.line, hazard.jump, hazard.message, options_.force});
    refuse = refuse || !options_.force;
  }
  labels = analysis_.labels().finish();
  if (!refuse && options_.op == JobOp::add &&
      numberRangeExhausted(labels, ruleOptions(options_))) {
    const NumberingOptions n = ruleOptions(options_);
    findings.push_back(
        {0, "",
         "every number from " +
             std::to_string(n.restart ? *n.restart : n.step) + " to --max " +
             std::to_string(n.max) +
             " is kept for a jump or a block; no fresh number is left (raise "
             "--max)",
         false});
    refuse = true;
  }
  return !refuse;
}

// ---------------------------------------------------------------------------
// Counting for the summary.

JobCounter::JobCounter(const JobOptions &options, const LabelTable &labels)
    : options_(options), labels_(labels),
      rules_(options.libraryRules ? RuleSet::library : RuleSet::machine),
      numbering_(labels, ruleOptions(options)) {}

void JobCounter::line(std::string_view line) {
  bool carries = false;
  std::string_view digits = carriedNumber(line, rules_, carries);
  bool kept = false;
  if (carries) {
    const BlockHead head = readBlockHead(line, rules_);
    const bool block =
        rules_ == RuleSet::library || head.kind == HeadKind::block;
    kept = block && ((options_.op == JobOp::add && options_.keepNumbered) ||
                     labels_.keepsNumber(digits, cursor_));
    if (kept) {
      ++summary_.kept;
      if (summary_.keptNumbers.size() < shownKept)
        summary_.keptNumbers.push_back("N" + std::string(digits));
    } else if (block && options_.op == JobOp::del) {
      ++summary_.numbered;
    }
  }
  if (options_.op == JobOp::add &&
      numbering_.use(line) == Numbering::LineUse::number)
    ++summary_.numbered;
}

// ---------------------------------------------------------------------------
// The whole job.

bool useCrLf(const JobOptions &options, const TextFacts &facts) {
  return options.eol == JobEol::crlf ||
         (options.eol == JobEol::automatic &&
          !(facts.firstLineEnded && !facts.firstLineCrLf));
}

JobFinding wrapFinding(const JobOptions &options,
                       const NumberingReport &report) {
  const NumberingOptions n = ruleOptions(options);
  return {report.wrapLine, "",
          "numbering passed --max " + std::to_string(n.max) +
              " and started again at " +
              std::to_string(n.restart ? *n.restart : n.step),
          true};
}

namespace {

std::uint64_t countRefused(const std::vector<JobFinding> &findings) {
  std::uint64_t count = 0;
  for (const JobFinding &f : findings)
    count += !f.warning;
  return count;
}

// The lines of `text` as the reader splits them, in order.
template <class Visit> void eachLine(std::string_view text, Visit visit) {
  MemorySource source(text);
  TextReader reader(source);
  std::string_view line;
  while (reader.next(line))
    visit(line, reader);
}

} // namespace

bool runEdit(const JobOptions &options, std::string_view input,
             JobResult &result, std::vector<std::size_t> *lineEnds) {
  std::string error;
  if (!checkStart(input, options, error)) {
    result.error = error;
    result.exit = 1;
    return false;
  }
  const std::size_t bom = byteOrderMarkSize(input, options);
  std::string_view text = input.substr(bom);

  // The first pass, line by line, as the tool's streaming path feeds it.
  JobFirstPass first(options);
  TextFacts facts;
  {
    MemorySource source(text);
    TextReader reader(source);
    feedLines(reader, first, facts);
  }
  if (first.nulLine() && !options.force) {
    result.error = binaryError(first.nulLine());
    result.exit = 1;
    return false;
  }
  LabelTable labels;
  if (!first.finish(labels, result.findings)) {
    result.summary.refused = countRefused(result.findings);
    result.exit = 1;
    return false;
  }
  if (options.libraryRules && facts.endedAtCtrlZ && facts.bytesAfterCtrlZ)
    result.findings.push_back({0, "",
                               "text ends at the 0x1A byte at offset " +
                                   std::to_string(facts.ctrlZOffset + bom) +
                                   "; the rest is ignored",
                               true});

  // The second pass, in one thread, line by line.
  const std::string_view body = text.substr(0, facts.textBytes);
  std::vector<char> written;
  NumberingReport report;
  std::size_t used = 0;
  {
    TextWriter writer(written, useCrLf(options, facts));
    auto mark = [&] {
      if (lineEnds)
        lineEnds->push_back(writer.used());
    };
    if (options.op == JobOp::add) {
      Numbering rule(labels, ruleOptions(options));
      eachLine(body, [&](std::string_view line, TextReader &) {
        rule.applyTo(line, writer);
        mark();
      });
      report = rule.report();
    } else {
      Removal rule(labels, ruleOptions(options).rules);
      eachLine(body, [&](std::string_view line, TextReader &) {
        rule.applyTo(line, writer);
        mark();
      });
    }
    used = writer.used();
  }
  written.resize(used);
  std::string &out = result.output;
  out.reserve(bom + written.size() + (text.size() - body.size()));
  out.append(input.substr(0, bom));
  out.append(written.data(), written.size());
  // The machine rules end the text at a 0x1A byte too, but carry it and
  // everything after it: nothing of the file is lost.
  if (!options.libraryRules && facts.endedAtCtrlZ)
    out.append(text.substr(facts.ctrlZOffset));
  if (report.wrapped)
    result.findings.push_back(wrapFinding(options, report));

  JobCounter counter(options, labels);
  eachLine(body,
           [&](std::string_view line, TextReader &) { counter.line(line); });
  result.summary = counter.summary();
  return true;
}

namespace {

void runCheck(const JobOptions &options, std::string_view input,
              std::string_view name, JobResult &result) {
  std::string error;
  if (!checkStart(input, options, error)) {
    result.error = error;
    result.exit = 1;
    return;
  }
  std::string_view text = input.substr(byteOrderMarkSize(input, options));
  CheckOptions check;
  check.rules = options.libraryRules ? RuleSet::library : RuleSet::machine;
  check.targets = options.targets;
  Checker checker(check);
  std::uint64_t lines = 0, nulLine = 0;
  eachLine(text, [&](std::string_view line, TextReader &reader) {
    ++lines;
    if (!nulLine && std::memchr(line.data(), '\0', line.size()))
      nulLine = lines;
    checker.feed(line);
    (void)reader;
  });
  if (nulLine && !options.force) {
    result.error = binaryError(nulLine);
    result.exit = 1;
    return;
  }
  bool errors = false;
  for (const Finding &f : checker.findings()) {
    result.output += checkLine(name, f);
    result.findings.push_back({f.line, f.jump, f.what, !f.isError()});
    errors = errors || f.isError();
  }
  result.exit = errors ? 1 : 0;
}

} // namespace

std::string checkLine(std::string_view name, const Finding &finding) {
  std::string text(name);
  text += ":" + std::to_string(finding.line) + ": " + finding.message + "\n";
  return text;
}

JobResult runJob(const JobOptions &options, std::string_view input,
                 std::string_view name) {
  JobResult result;
  try {
    if (options.op == JobOp::check) {
      runCheck(options, input, name, result);
      return result;
    }
    (void)name;
    runEdit(options, input, result, nullptr);
  } catch (const std::bad_alloc &) {
    result = JobResult();
    result.error = "out of memory";
    result.exit = 1;
  } catch (...) {
    result = JobResult();
    result.error = "internal error";
    result.exit = 1;
  }
  return result;
}

} // namespace nseq
