#include "interface/run/job.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "interface/run/check.h"
#include "interface/run/lone_cr.h"
#include "rules/block_head.h"
#include "rules/line_routines.h"
#include "rules/removal.h"

namespace nseq {

const char refusalReason[] =
    "refused: a jump above could land on another block; nothing written";
const char rangeRefusal[] =
    "refused: the fresh numbers would not fit (see above); nothing written";

std::string ctrlZText(std::uint64_t offset) {
  return "text ends at the 0x1A byte at offset " + std::to_string(offset);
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

std::string formatSummary(Operation op, const JobSummary &summary) {
  std::string text = std::to_string(summary.numbered);
  const bool one = summary.numbered == 1;
  if (op == Operation::del)
    text += one ? " number stripped, " : " numbers stripped, ";
  else
    text += one ? " block numbered, " : " blocks numbered, ";
  if (summary.rewrite)
    return text + std::to_string(summary.rewritten) +
           (summary.rewritten == 1 ? " jump rewritten, "
                                   : " jumps rewritten, ") +
           std::to_string(summary.refused) + " refused";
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

namespace {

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

// Where a NUL byte makes a file binary: in line `line` (0 for none), or
// at `offset` (0 for none) among the bytes after the 0x1A byte at `ctrlZ`
// (offsets in the file).
struct NulByte {
  std::uint64_t line = 0;
  std::uint64_t offset = 0, ctrlZ = 0;
};

// The file checks of the first bytes and of the whole file: false with the
// reason for UTF-16 text or a NUL byte anywhere, unless --force.
bool checkText(std::string_view head, const NulByte &nul,
               const JobOptions &options, std::string &reason) {
  if (options.force)
    return true;
  if (looksLikeUtf16(head.substr(0, 512))) {
    reason = "the file looks like UTF-16 text; nseq reads 8-bit text "
             "(convert it, or use --force)";
    return false;
  }
  if (nul.line != 0) {
    reason = "line " + std::to_string(nul.line) +
             " holds a NUL byte; this is no program text (use --force to "
             "treat it anyway)";
    return false;
  }
  // A PNG has a 0x1A byte before its first NUL: what follows that byte is
  // carried, not read as lines, but it tells a binary file too.
  if (nul.offset != 0) {
    reason = "the bytes after the 0x1A byte at offset " +
             std::to_string(nul.ctrlZ) + " hold a NUL byte (at offset " +
             std::to_string(nul.offset) +
             "); this is no program text (use --force to treat it anyway)";
    return false;
  }
  return true;
}

// A Heidenhain conversational program ("0 BEGIN PGM NAME MM"): its blocks
// are numbered by bare numbers, no N words, and a number added in front
// would break every block.
bool isConversational(std::string_view head) {
  std::size_t p = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  auto blanks = [&] {
    const std::size_t from = p;
    while (p < head.size() && (head[p] == ' ' || head[p] == '\t'))
      ++p;
    return p > from;
  };
  auto word = [&](const char *w) {
    for (; *w; ++w, ++p)
      if (p >= head.size() || (head[p] & ~0x20) != *w)
        return false;
    return true;
  };
  blanks();
  const std::size_t digits = p;
  while (p < head.size() && isDigit(head[p]))
    ++p;
  return p > digits && blanks() && word("BEGIN") && blanks() && word("PGM");
}

// Reads what is left of `source` (so that a spool holds it all).
void drain(ByteSource &source) {
  char buffer[1 << 16];
  while (source.read(buffer, sizeof buffer) != 0) {
  }
}

std::uint64_t countRefused(const std::vector<JobFinding> &findings) {
  std::uint64_t count = 0;
  for (const JobFinding &f : findings)
    count += !f.warning;
  return count;
}

// The offset of the first `byte` among the `size` bytes of `input` from
// `from` on, or `none` when they hold none; false when they cannot be read.
bool findByte(JobInput &input, std::uint64_t from, std::uint64_t size,
              char byte, std::uint64_t none, std::uint64_t &at) {
  at = none;
  PositionalSource *source = input.again(from);
  if (!source)
    return false;
  char buffer[1 << 16];
  std::size_t got;
  std::uint64_t offset = from;
  while (size != 0 &&
         (got = source->read(buffer,
                             static_cast<std::size_t>(std::min<std::uint64_t>(
                                 size, sizeof buffer)))) != 0) {
    if (const void *found = std::memchr(buffer, byte, got)) {
      at = offset +
           static_cast<std::size_t>(static_cast<const char *>(found) - buffer);
      return true;
    }
    offset += got;
    size -= got;
  }
  return !source->failed();
}

// The offset of the first NUL byte of `input` from `from` (a 0x1A byte) on,
// 0 for none; false when it cannot be read.
bool findNul(JobInput &input, std::uint64_t from, std::uint64_t &at) {
  return findByte(input, from, std::numeric_limits<std::uint64_t>::max(), '\0',
                  0, at);
}

// Whether the `size` bytes of the text from `skip` on hold a CR; false when
// they cannot be read.
bool textHoldsCr(JobInput &input, std::uint64_t skip, std::uint64_t size,
                 bool &cr) {
  const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t at;
  const bool read = findByte(input, skip, size, '\r', none, at);
  cr = at != none;
  return read;
}

// The text read again as the first pass read it: a lone-CR text with its
// CRs as line feeds.
PositionalSource *asFirstRead(PositionalSource *source, const TextFacts &facts,
                              std::unique_ptr<CrAsLineFeed> &cr) {
  if (!source || !facts.loneCr)
    return source;
  cr.reset(new CrAsLineFeed(*source));
  return cr.get();
}

// How the first pass in one thread reads the lines.
enum class Reading { byHead, plain, loneCr };

// The first pass in one thread over `raw`, the text from its first byte (a
// byte-order mark included): as lines that end in a lone CR when the head
// shows them (byHead) or when told. `misread` is set when the text then
// holds a line feed after all. False when the source failed.
bool readInTurn(ByteSource &raw, const JobOptions &options, Reading reading,
                bool aside, JobFirstPass &first, TextFacts &facts,
                std::string &head, std::size_t &skipped, bool &misread) {
  facts = TextFacts();
  HeadSource source(raw, options);
  bool loneCr = reading == Reading::loneCr;
  if (reading == Reading::byHead)
    loneCr = readsLoneCr(
        options, std::string_view(source.head()).substr(source.skipped()));
  CrAsLineFeed cr(source);
  TextReader reader(loneCr ? static_cast<ByteSource &>(cr) : source);
  feedLines(reader, first, facts, aside);
  // The machine rules carry what follows a 0x1A byte, and the file checks
  // read it: a spool must hold it.
  if (facts.endedAtCtrlZ)
    drain(source);
  head = source.head();
  skipped = source.skipped();
  facts.loneCr = loneCr;
  misread = loneCr && cr.sawLineFeed();
  return !source.failed();
}

// Reads at offsets of another source, `base` bytes on.
class ShiftedSource : public PositionalSource {
public:
  ShiftedSource(PositionalSource &source, std::uint64_t base)
      : source_(source), base_(base) {}
  std::size_t read(char *, std::size_t) override { return 0; }
  bool failed() const override { return source_.failed(); }
  bool readAt(std::uint64_t offset, char *buffer, std::size_t size,
              std::size_t &got) override {
    return source_.readAt(base_ + offset, buffer, size, got);
  }

private:
  PositionalSource &source_;
  std::uint64_t base_;
};

} // namespace

PositionalSource *MemoryInput::firstAt(std::uint64_t &size) {
  at_.reset(new MemorySource(text_));
  size = text_.size();
  return at_.get();
}

PositionalSource *MemoryInput::again(std::uint64_t skip) {
  again_.reset(new MemorySource(text_.substr(
      std::min<std::size_t>(text_.size(), static_cast<std::size_t>(skip)))));
  return again_.get();
}

HeadSource::HeadSource(ByteSource &source, const JobOptions &options)
    : source_(source), options_(options) {}

std::size_t HeadSource::read(char *buffer, std::size_t capacity) {
  if (!started_)
    start();
  if (pending_ < head_.size()) {
    std::size_t size = std::min(capacity, head_.size() - pending_);
    std::memcpy(buffer, head_.data() + pending_, size);
    pending_ += size;
    return size;
  }
  return source_.read(buffer, capacity);
}

const std::string &HeadSource::head() {
  if (!started_)
    start();
  return head_;
}

std::size_t HeadSource::skipped() {
  if (!started_)
    start();
  return skipped_;
}

void HeadSource::start() {
  started_ = true;
  char buffer[512];
  std::size_t got = 0, size;
  while (got < sizeof buffer &&
         (size = source_.read(buffer + got, sizeof buffer - got)) != 0)
    got += size;
  head_.assign(buffer, got);
  skipped_ = pending_ = byteOrderMarkSize(head_, options_);
}

// ---------------------------------------------------------------------------
// add and del.

bool useCrLf(const JobOptions &options, const TextFacts &facts) {
  return options.eol == JobEol::crlf ||
         (options.eol == JobEol::automatic &&
          !(facts.firstLineEnded && !facts.firstLineCrLf));
}

bool useCr(const JobOptions &options, const TextFacts &facts) {
  return options.eol == JobEol::cr ||
         (options.eol == JobEol::automatic && facts.loneCr);
}

// The library reads a CR without a line feed as text, as ADD_N does.
bool readsLoneCr(const JobOptions &options, std::string_view text) {
  return !options.libraryRules && endsLinesWithCr(text);
}

EditJob::EditJob(const JobOptions &options, const Sharing &sharing)
    : options_(options), sharing_(sharing) {}

bool EditJob::fail(JobStop stop, std::string reason) {
  stop_ = stop;
  reason_ = std::move(reason);
  return false;
}

const JobFinding *EditJob::cutWarning() const {
  return hasCut_ ? &cut_ : nullptr;
}

// The first pass itself: shared out where the input allows, else line by
// line; false when the input could not be read. The head only suggests how
// the lines end; the whole text decides, and a text read the wrong way is
// read again the other.
bool EditJob::readFirstPass(JobInput &input,
                            std::unique_ptr<JobFirstPass> &first,
                            std::string &head) {
  std::uint64_t size = 0;
  PositionalSource *at = nullptr;
  if (sharing_.workers != 0 && !options_.keepNumbered)
    at = input.firstAt(size);
  bool shared = false;
  if (at) {
    head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(512, size)));
    std::size_t got = 0;
    if (at->readAt(0, &head[0], head.size(), got) && got == head.size()) {
      skipped_ = byteOrderMarkSize(head, options_);
      ShiftedSource text(*at, skipped_);
      // Lines that end in a lone CR are read in one thread.
      if (!readsLoneCr(options_, std::string_view(head).substr(skipped_))) {
        switch (firstPassShared(text, size - skipped_, options_,
                                sharing_.workers, *first, facts_)) {
        case SharedFirstPassEnd::done:
          shared = true;
          break;
        case SharedFirstPassEnd::readAgain:
          first.reset(new JobFirstPass(options_));
          break;
        case SharedFirstPassEnd::alone:
          break;
        }
      }
    }
  }
  bool misread = false;
  // Read in turn (a pipe, say), with workers the runs of lines are scanned
  // on a thread of their own while the next are read.
  const bool aside = sharing_.workers != 0;
  if (!shared && !readInTurn(input.first(), options_, Reading::byHead, aside,
                             *first, facts_, head, skipped_, misread))
    return false;
  // No line feed at all, past the head: one line, or lines that end in CR.
  if (!facts_.loneCr && !facts_.firstLineEnded && !options_.libraryRules &&
      !textHoldsCr(input, skipped_, facts_.textBytes, misread))
    return false;
  if (!misread)
    return true;
  PositionalSource *again = input.again(0);
  if (!again)
    return false;
  first.reset(new JobFirstPass(options_));
  return readInTurn(*again, options_,
                    facts_.loneCr ? Reading::plain : Reading::loneCr, aside,
                    *first, facts_, head, skipped_, misread);
}

bool EditJob::firstPass(JobInput &input) {
  try {
    std::unique_ptr<JobFirstPass> first(new JobFirstPass(options_));
    if (!readFirstPass(input, first, head_))
      return fail(JobStop::readFailed, input.readError());
    NulByte nul;
    nul.line = first->nulLine();
    nul.ctrlZ = skipped_ + facts_.ctrlZOffset;
    if (!options_.force && nul.line == 0 && facts_.endedAtCtrlZ &&
        facts_.bytesAfterCtrlZ && !findNul(input, nul.ctrlZ, nul.offset))
      return fail(JobStop::readFailed, input.readError());
    std::string reason;
    if (!checkText(head_, nul, options_, reason))
      return fail(JobStop::notText, reason);
    if (!options_.libraryRules && !options_.force && isConversational(head_))
      return fail(JobStop::notText,
                  "a Heidenhain conversational program (BEGIN PGM): its "
                  "blocks carry bare numbers, no N words, and nseq leaves it "
                  "as it is (use --force to treat it anyway)");
    if (!first->finish(labels_, findings_))
      return fail(JobStop::refused, refusalReason);
    edits_.swap(first->edits());
    rewritten_ = first->rewritten();
    if (!withinControl(input))
      return fail(JobStop::refused, rangeRefusal);
    if (options_.libraryRules && facts_.endedAtCtrlZ &&
        facts_.bytesAfterCtrlZ) {
      cut_.message =
          ctrlZText(facts_.ctrlZOffset + skipped_) + "; the rest is ignored";
      hasCut_ = true;
    }
    return true;
  } catch (const std::bad_alloc &) {
    return fail(JobStop::noMemory, "out of memory");
  }
}

// A control's range is never wrapped, nor --rewrite's grid: a numbering
// that would pass its largest number is refused before anything is
// written, found by counting the fresh numbers once more.
bool EditJob::withinControl(JobInput &input) {
  const Control *control = options_.control;
  if (options_.op != Operation::add)
    return true;
  if (options_.rewrite
          ? options_.numbering.max == std::numeric_limits<std::int64_t>::max()
          : !control || options_.maxGiven)
    return true;
  std::unique_ptr<CrAsLineFeed> cr;
  PositionalSource *source = asFirstRead(input.again(skipped_), facts_, cr);
  if (!source)
    return true; // the second pass says why
  Numbering counter(labels_, ruleOptions(options_));
  TextReader reader(*source);
  std::string_view line;
  std::uint64_t lines = 0;
  while (reader.next(line)) {
    ++lines;
    switch (counter.use(line)) {
    case Numbering::LineUse::number:
      counter.skip(1);
      if (counter.wrapped() || counter.rangeExhausted()) {
        const std::string limit =
            control && !options_.maxGiven
                ? std::string(control->name) + "'s largest number "
                : std::string("--max ");
        findings_.push_back(
            {lines, "",
             "numbering passes " + limit +
                 std::to_string(options_.numbering.max) + " here" +
                 (options_.rewrite ? "; --rewrite does not wrap" : "") +
                 " (use a smaller --start or --step)",
             false});
        return false;
      }
      break;
    case Numbering::LineUse::restart:
      counter.restart();
      break;
    case Numbering::LineUse::none:
      break;
    }
  }
  return true;
}

namespace {

// The second pass in one thread into a buffer, with where each line's
// output ends.
template <class Rule>
void applyMarking(ByteSource &source, Rule &rule, std::vector<char> &written,
                  bool crlf, std::vector<std::size_t> &lineEnds) {
  TextWriter writer(written, crlf);
  TextReader reader(source);
  std::string_view line;
  while (reader.next(line)) {
    rule.applyTo(line, writer);
    lineEnds.push_back(writer.used());
  }
  written.resize(writer.used());
}

} // namespace

bool EditJob::secondPass(JobInput &input, ByteOutput &output,
                         std::vector<std::size_t> *lineEnds) {
  try {
    std::unique_ptr<CrAsLineFeed> cr;
    PositionalSource *source = asFirstRead(input.again(skipped_), facts_, cr);
    if (!source)
      return fail(JobStop::readFailed, input.readError());
    if (skipped_ != 0 && !output.write(head_.data(), skipped_))
      return fail(JobStop::writeFailed, "");
    const bool crlf = useCrLf(options_, facts_);
    // The lines go out through `lines`; the mark and the carried bytes as
    // they are.
    LineFeedAsCr crLines(output);
    ByteOutput &lines = useCr(options_, facts_) ? crLines : output;
    NumberingOptions numbering = ruleOptions(options_);
    if (options_.rewrite)
      numbering.edits = &edits_;
    NumberingReport report;
    RunStatus status = RunStatus::ok;
    if (lineEnds) {
      std::vector<char> written;
      if (options_.op == Operation::add) {
        Numbering rule(labels_, numbering);
        applyMarking(*source, rule, written, crlf, *lineEnds);
        report = rule.report();
      } else {
        Removal rule(labels_, numbering.rules);
        applyMarking(*source, rule, written, crlf, *lineEnds);
      }
      if (source->failed())
        status = RunStatus::readFailed;
      else if (!lines.write(written.data(), written.size()))
        status = RunStatus::writeFailed;
    } else {
      status = secondPassShared(*source, facts_.textBytes, labels_, options_.op,
                                numbering, lines, crlf, sharing_, &report);
    }
    switch (status) {
    case RunStatus::ok:
      break;
    case RunStatus::readFailed:
      return fail(JobStop::readFailed, input.readError());
    case RunStatus::writeFailed:
      return fail(JobStop::writeFailed, "");
    case RunStatus::noMemory:
      return fail(JobStop::noMemory, "out of memory");
    }
    // The machine rules carry the bytes from a 0x1A byte on unchanged.
    if (!options_.libraryRules && facts_.endedAtCtrlZ) {
      PositionalSource *rest = input.again(skipped_ + facts_.ctrlZOffset);
      if (!rest)
        return fail(JobStop::readFailed, input.readError());
      char buffer[1 << 16];
      std::size_t got;
      while ((got = rest->read(buffer, sizeof buffer)) != 0)
        if (!output.write(buffer, got))
          return fail(JobStop::writeFailed, "");
      if (rest->failed())
        return fail(JobStop::readFailed, input.readError());
    }
    if (report.wrapped) {
      const NumberingOptions n = ruleOptions(options_);
      findings_.push_back({report.wrapLine, "",
                           "numbering passed --max " + std::to_string(n.max) +
                               " and started again at " +
                               std::to_string(n.restart ? *n.restart : n.step),
                           true});
    }
    return true;
  } catch (const std::bad_alloc &) {
    return fail(JobStop::noMemory, "out of memory");
  }
}

bool EditJob::count(JobInput &input) {
  try {
    std::unique_ptr<CrAsLineFeed> cr;
    PositionalSource *source = asFirstRead(input.again(skipped_), facts_, cr);
    if (!source)
      return false;
    JobCounter counter(options_, labels_);
    TextReader reader(*source);
    std::string_view line;
    while (reader.next(line))
      counter.line(line);
    summary_ = counter.summary();
    summary_.rewrite = options_.rewrite;
    summary_.rewritten = rewritten_;
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Counting for the summary.

JobCounter::JobCounter(const JobOptions &options, const LabelTable &labels)
    : options_(options), labels_(labels), rules_(ruleSetOf(options)),
      numbering_(labels, ruleOptions(options)) {}

void JobCounter::line(std::string_view line) {
  bool carries = false;
  std::string_view digits = carriedNumber(line, rules_, carries);
  bool kept = false;
  if (carries) {
    const BlockHead head = readBlockHead(line, rules_);
    const bool block =
        rules_ == RuleSet::library || head.kind == HeadKind::block;
    kept = block && ((options_.op == Operation::add && options_.keepNumbered) ||
                     labels_.keepsNumber(digits, cursor_));
    if (kept) {
      ++summary_.kept;
      if (summary_.keptNumbers.size() < shownKept)
        summary_.keptNumbers.push_back("N" + std::string(digits));
    } else if (block && options_.op == Operation::del) {
      ++summary_.numbered;
    }
  }
  if (options_.op == Operation::add &&
      numbering_.use(line) == Numbering::LineUse::number)
    ++summary_.numbered;
}

// ---------------------------------------------------------------------------
// Whole jobs.

bool runEdit(const JobOptions &options, std::string_view input,
             JobResult &result, std::vector<std::size_t> *lineEnds) {
  MemoryInput in(input);
  EditJob job(options, Sharing());
  const bool ok = job.firstPass(in);
  result.findings = job.findings();
  if (!ok) {
    if (job.stop() == JobStop::refused) {
      result.summary.refused = countRefused(result.findings);
      result.summary.rewrite = options.rewrite;
      result.refusal = job.reason();
    } else
      result.error = job.reason();
    result.exit = 1;
    if (job.stop() == JobStop::noMemory)
      throw std::bad_alloc();
    return false;
  }
  if (const JobFinding *cut = job.cutWarning())
    result.findings.push_back(*cut);
  const std::size_t before = job.findings().size();
  StringOutput output(result.output);
  if (!job.secondPass(in, output, lineEnds))
    throw std::bad_alloc(); // memory neither fails to read nor to write
  result.findings.insert(result.findings.end(),
                         job.findings().begin() +
                             static_cast<std::ptrdiff_t>(before),
                         job.findings().end());
  if (!job.count(in))
    throw std::bad_alloc();
  result.summary = job.summary();
  return true;
}

namespace {

// Notes where the first NUL byte of a source stands.
class NulWatch : public ByteSource {
public:
  explicit NulWatch(ByteSource &source) : source_(source) {}
  std::size_t read(char *buffer, std::size_t capacity) override {
    const std::size_t got = source_.read(buffer, capacity);
    if (!found_) {
      const auto *nul = static_cast<const char *>(std::memchr(buffer, 0, got));
      found_ = nul != nullptr;
      at_ += found_ ? static_cast<std::size_t>(nul - buffer) : got;
    }
    return got;
  }
  bool failed() const override { return source_.failed(); }
  bool found() const { return found_; }
  std::uint64_t offset() const { return at_; } // once found()

private:
  ByteSource &source_;
  std::uint64_t at_ = 0;
  bool found_ = false;
};

// Passes a source through and keeps what it passed while a reading of it
// may turn out wrong, to give it again for the second reading.
class Rereadable : public ByteSource {
public:
  explicit Rereadable(ByteSource &source) : source_(source) {}
  std::size_t read(char *buffer, std::size_t capacity) override {
    if (at_ < kept_.size()) {
      const std::size_t size = std::min(capacity, kept_.size() - at_);
      std::memcpy(buffer, kept_.data() + at_, size);
      at_ += size;
      return size;
    }
    const std::size_t got = source_.read(buffer, capacity);
    if (keeping_) {
      kept_.append(buffer, got); // may throw std::bad_alloc
      at_ = kept_.size();
    }
    return got;
  }
  bool failed() const override { return source_.failed(); }
  // The reading holds: nothing more is kept.
  void forget() {
    keeping_ = false;
    std::string().swap(kept_);
    at_ = 0;
  }
  // From the beginning again: what was kept, then the rest.
  void rewind() {
    keeping_ = false;
    at_ = 0;
  }

private:
  ByteSource &source_;
  std::string kept_;
  std::size_t at_ = 0;
  bool keeping_ = true;
};

} // namespace

// check reads the lines once; a text whose head shows lines that end in a
// lone CR, and that holds a line feed after all (or the other way round),
// is read once more the other way, from what it kept of it.
JobResult runCheck(const JobOptions &options, ByteSource &source,
                   std::string_view name) {
  JobResult result;
  CheckOptions check;
  check.rules = ruleSetOf(options);
  check.targets = options.targets;
  check.control = options.control;
  NulWatch watch(source);
  HeadSource head(watch, options);
  Rereadable text(head);
  bool loneCr = readsLoneCr(
      options, std::string_view(head.head()).substr(head.skipped()));
  for (bool again = false;; again = true) {
    Checker checker(check);
    CrAsLineFeed cr(text);
    TextReader reader(loneCr ? static_cast<ByteSource &>(cr) : text);
    std::string_view line;
    std::uint64_t lines = 0;
    NulByte nul;
    bool misread = false;
    // After the first line, the machine rules' check reads runs of lines.
    const bool blocks = check.rules == RuleSet::machine;
    while (!(blocks && lines >= 1) && reader.next(line)) {
      ++lines;
      if (!nul.line && watch.found() &&
          std::memchr(line.data(), '\0', line.size()))
        nul.line = lines;
      checker.feed(line);
      if (again)
        continue;
      if (loneCr && cr.sawLineFeed()) {
        misread = true;
        break;
      }
      if (!loneCr && lines == 1) {
        if (line.back() == '\n')
          text.forget();
        else // the one line of the text
          misread = !options.libraryRules &&
                    std::memchr(line.data(), '\r', line.size()) != nullptr;
      }
    }
    std::string_view block;
    while (blocks && !misread && reader.nextBlock(block)) {
      if (!nul.line && watch.found())
        if (const std::uint64_t at = lineHolding(block, '\0'))
          nul.line = lines + at;
      lines += checker.feedBlock(block);
      if (!again && loneCr && cr.sawLineFeed())
        misread = true;
    }
    if (misread) {
      text.rewind();
      loneCr = !loneCr;
      continue;
    }
    if (reader.readFailed()) {
      result.readFailed = true;
      result.exit = 1;
      return result;
    }
    nul.ctrlZ = head.skipped() + reader.ctrlZOffset();
    if (!options.force && !nul.line && reader.endedAtCtrlZ() &&
        reader.bytesAfterCtrlZ()) {
      if (!watch.found())
        drain(head);
      if (head.failed()) {
        result.readFailed = true;
        result.exit = 1;
        return result;
      }
      if (watch.found())
        nul.offset = watch.offset();
    }
    if (!checkText(head.head(), nul, options, result.error)) {
      result.exit = 1;
      return result;
    }
    if (reader.endedAtCtrlZ() && reader.bytesAfterCtrlZ())
      result.cutNote =
          ctrlZText(reader.ctrlZOffset()) + "; the rest is ignored";
    bool errors = false;
    for (const Finding &f : checker.findings()) {
      result.output += std::string(name) + ":" + std::to_string(f.line) + ": " +
                       f.message + "\n";
      result.findings.push_back({f.line, f.jump, f.what, !f.isError()});
      errors = errors || f.isError();
    }
    result.exit = errors ? 1 : 0;
    return result;
  }
}

JobResult runJob(const JobOptions &options, std::string_view input,
                 std::string_view name) {
  JobResult result;
  try {
    if (options.op == Operation::check) {
      MemorySource source(input);
      result = runCheck(options, source, name);
    } else {
      runEdit(options, input, result, nullptr);
    }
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
