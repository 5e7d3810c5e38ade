#include "cli/process.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstring>
#include <sys/stat.h>

#include "platform/file_io.h"
#include "interface/run/pieces.h"

namespace nseq {
namespace cli {

namespace {

bool canRewind(std::FILE *file) {
  struct stat info;
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
         fseeko(file, 0, SEEK_CUR) == 0;
}

} // namespace

std::string reasonOf(int error) { return std::strerror(error ? error : EIO); }

// Passes the input through and keeps a copy of every byte in the spool.
class TwoPassInput::Spooler : public ByteSource {
public:
  Spooler(ByteSource &source, std::FILE *spool)
      : source_(source), spool_(spool) {}
  std::size_t read(char *buffer, std::size_t capacity) override {
    std::size_t got = source_.read(buffer, capacity);
    errno = 0;
    if (got != 0 && std::fwrite(buffer, 1, got, spool_) != got) {
      error_ = errno ? errno : EIO;
      return 0;
    }
    return got;
  }
  bool failed() const override { return source_.failed() || error_ != 0; }
  int error() const { return error_; }

private:
  ByteSource &source_;
  std::FILE *spool_;
  int error_ = 0;
};

TwoPassInput::TwoPassInput(std::FILE *in, std::string name)
    : in_(in), name_(std::move(name)), input_(in) {}

TwoPassInput::~TwoPassInput() {
  if (spool_)
    std::fclose(spool_);
}

bool TwoPassInput::begin(Failure &failure) {
  if (canRewind(in_)) {
    startOffset_ = ftello(in_);
    if (startOffset_ < 0) {
      failure = {name_, reasonOf(errno)};
      return false;
    }
    return true;
  }
  errno = 0;
  spool_ = std::tmpfile();
  if (!spool_) {
    failure = {name_, "cannot create a temporary file: " + reasonOf(errno)};
    return false;
  }
  spooler_.reset(new Spooler(input_, spool_));
  return true;
}

FileSource *TwoPassInput::firstPassAt(std::uint64_t &size) {
  struct stat info;
  if (spooler_ || fstat(fileno(in_), &info) != 0)
    return nullptr;
  size = info.st_size > startOffset_
             ? static_cast<std::uint64_t>(info.st_size - startOffset_)
             : 0;
  first_.reset(new FileSource(in_, static_cast<std::uint64_t>(startOffset_)));
  return first_.get();
}

ByteSource &TwoPassInput::firstPass() {
  if (spooler_)
    return *spooler_;
  return input_;
}

bool TwoPassInput::rewind(Failure &failure, std::uint64_t skip) {
  if (input_.failed()) {
    failure = {name_, reasonOf(input_.error())};
    return false;
  }
  if (spooler_ && spooler_->error()) {
    failure = {name_, "cannot spool to a temporary file: " +
                          reasonOf(spooler_->error())};
    return false;
  }
  second_ = spool_ ? spool_ : in_;
  secondBase_ = (spool_ ? 0 : static_cast<std::uint64_t>(startOffset_)) + skip;
  errno = 0;
  if ((spool_ && std::fflush(spool_) != 0) ||
      fseeko(second_, static_cast<off_t>(secondBase_), SEEK_SET) != 0) {
    failure = {name_, reasonOf(errno)};
    return false;
  }
  again_.reset(new FileSource(second_, secondBase_));
  return true;
}

FileSource &TwoPassInput::secondPass() { return *again_; }

bool TwoPassInput::secondPassOk(Failure &failure) const {
  if (again_ && again_->failed()) {
    failure = {name_, reasonOf(again_->error())};
    return false;
  }
  return true;
}

void reportError(std::FILE *err, const std::string &name,
                 const std::string &reason) {
  std::string line = "nseq: " + name + ": " + reason + "\n";
  std::fwrite(line.data(), 1, line.size(), err);
  std::fflush(err);
}

void reportCtrlZ(std::FILE *err, const std::string &name,
                 const TextFacts &facts) {
  if (facts.endedAtCtrlZ && facts.bytesAfterCtrlZ)
    reportError(err, name,
                "text ends at the 0x1A byte at offset " +
                    std::to_string(facts.ctrlZOffset) +
                    "; the rest is ignored");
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

namespace {

// Reads what is left of `source` (so that a spool holds it all).
void drain(ByteSource &source) {
  char buffer[1 << 16];
  while (source.read(buffer, sizeof buffer) != 0) {
  }
}

// Copies the bytes of `file` from `offset` to its end to `output`.
bool copyFrom(std::FILE *file, std::uint64_t offset, ByteOutput &output,
              bool &readFailed) {
  readFailed = false;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    readFailed = true;
    return false;
  }
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0)
    if (!output.write(buffer, got))
      return false;
  readFailed = std::ferror(file) != 0;
  return !readFailed;
}

} // namespace

void reportFindings(std::FILE *err, const std::string &name,
                    const std::vector<JobFinding> &findings) {
  std::string text;
  for (const JobFinding &f : findings) {
    if (f.line == 0 && f.jump.empty()) {
      reportError(err, name, f.message);
      continue;
    }
    text = formatFinding(name, f) + "\n";
    std::fwrite(text.data(), 1, text.size(), err);
  }
  std::fflush(err);
}

void reportSummary(std::FILE *err, const std::string &name,
                   const Options &options, const StreamResult &result) {
  JobSummary summary = result.summary;
  if (result.refused) {
    summary = JobSummary();
    for (const JobFinding &f : result.findings)
      summary.refused += !f.warning;
  }
  std::string line =
      name + ": " + formatSummary(options.job.op, summary) + "\n";
  std::fwrite(line.data(), 1, line.size(), err);
  std::fflush(err);
}

bool processStream(std::FILE *in, const std::string &inName, std::FILE *out,
                   const std::string &outName, const Options &options,
                   StreamResult &result) {
  Failure &failure = result.failure;
  const JobOptions &job = options.job;
  TwoPassInput input(in, inName);
  if (!input.begin(failure))
    return false;
  Sharing sharing = defaultSharing();
  if (options.threads >= 0)
    sharing.workers = static_cast<unsigned>(options.threads);

  // The first pass, line by line, as runJob() makes it.
  HeadSource head(input.firstPass(), job);
  JobFirstPass first(job);
  TextFacts &facts = result.facts;
  try {
    TextReader reader(head);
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
    if (facts.endedAtCtrlZ && !job.libraryRules)
      drain(head);
  } catch (const std::bad_alloc &) {
    failure = {inName, "out of memory"};
    return false;
  }
  // Reports a failed read of the first pass, and gets the second ready.
  if (!input.rewind(failure, head.skipped()))
    return false;
  std::string reason;
  if (!checkStart(head.head(), job, reason)) {
    failure = {inName, reason};
    return false;
  }
  if (first.nulLine() && !job.force) {
    failure = {inName, binaryError(first.nulLine())};
    return false;
  }
  LabelTable labels;
  std::vector<JobFinding> &findings = result.findings;
  bool safe;
  try {
    safe = first.finish(labels, findings);
  } catch (const std::bad_alloc &) {
    failure = {inName, "out of memory"};
    return false;
  }
  reportFindings(result.err, inName, findings);
  // Left to the caller to report: -i words it otherwise.
  if (job.libraryRules && facts.endedAtCtrlZ && facts.bytesAfterCtrlZ)
    findings.push_back({0, "",
                        "text ends at the 0x1A byte at offset " +
                            std::to_string(facts.ctrlZOffset +
                                           head.skipped()) +
                            "; the rest is ignored",
                        true});
  if (!safe) {
    failure = {inName, "refused: a jump above could land on another block; "
                       "nothing written"};
    result.refused = true;
    return false;
  }
  const std::uint64_t skipped = head.skipped();
  FileOutput output(out);
  if (skipped != 0 && !output.write(head.head().data(), skipped)) {
    failure = {outName, reasonOf(output.error())};
    return false;
  }
  FileSource &second = input.secondPass();
  NumberingReport report;
  RunStatus status = secondPass(second, facts.textBytes, labels,
                                job.op == JobOp::add ? Operation::add
                                                     : Operation::del,
                                ruleOptions(job), output, useCrLf(job, facts),
                                sharing, &report);
  switch (status) {
  case RunStatus::ok:
    break;
  case RunStatus::readFailed:
    if (input.secondPassOk(failure))
      failure = {inName, "the input became shorter while it was read"};
    return false;
  case RunStatus::writeFailed:
    failure = {outName, reasonOf(output.error())};
    return false;
  case RunStatus::noMemory:
    failure = {inName, "out of memory"};
    return false;
  }
  // The machine rules carry the bytes from a 0x1A byte on unchanged.
  if (!job.libraryRules && facts.endedAtCtrlZ) {
    bool readFailed = false;
    if (!copyFrom(input.secondFile(),
                  input.secondBase() + facts.ctrlZOffset, output,
                  readFailed)) {
      failure = readFailed ? Failure{inName, reasonOf(errno)}
                           : Failure{outName, reasonOf(output.error())};
      return false;
    }
  }
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    failure = {outName, reasonOf(errno)};
    return false;
  }
  if (report.wrapped) {
    findings.push_back(wrapFinding(job, report));
    reportFindings(result.err, inName, {findings.back()});
  }
  if (options.verbose) {
    // Counted from the text once more: -v costs a read, not the run.
    Failure again;
    if (input.rewind(again, skipped)) {
      try {
        JobCounter counter(job, labels);
        TextReader reader(input.secondPass());
        std::string_view line;
        while (reader.next(line))
          counter.line(line);
        result.summary = counter.summary();
        result.counted = true;
      } catch (const std::bad_alloc &) {
      }
    }
  }
  return true;
}

} // namespace cli
} // namespace nseq
