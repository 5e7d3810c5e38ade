#include "cli/process.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "interface/run/pieces.h"
#include "platform/file_io.h"
#include "platform/tool_files.h"

namespace nseq {
namespace cli {

namespace files = nseq::toolfiles;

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
  int error = 0;
  if (files::isRewindable(in_)) {
    if (!files::tell(in_, startOffset_, error)) {
      failure = {name_, reasonOf(error)};
      return false;
    }
    return true;
  }
  spool_ = files::anonymousTemporary(error);
  if (!spool_) {
    failure = {name_, "cannot create a temporary file: " + reasonOf(error)};
    return false;
  }
  spooler_.reset(new Spooler(input_, spool_));
  return true;
}

FileSource *TwoPassInput::firstPassAt(std::uint64_t &size) {
  std::uint64_t total = 0;
  if (spooler_ || !files::fileSize(in_, total))
    return nullptr;
  size = total > startOffset_ ? total - startOffset_ : 0;
  first_.reset(new FileSource(in_, startOffset_));
  return first_.get();
}

ByteSource &TwoPassInput::firstPass() {
  if (spooler_)
    return *spooler_;
  // Reads at offsets may move the file's position (they do on Windows), so
  // reading in turn starts again where the text begins.
  if (first_) {
    int error = 0;
    if (!files::seekTo(in_, startOffset_, error))
      seekError_ = error;
  }
  return input_;
}

bool TwoPassInput::rewind(Failure &failure, std::uint64_t skip) {
  if (seekError_ != 0) {
    failure = {name_, reasonOf(seekError_)};
    return false;
  }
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
  int error = 0;
  if (spool_ && std::fflush(spool_) != 0)
    error = errno ? errno : EIO;
  if (error != 0 || !files::seekTo(second_, secondBase_, error)) {
    failure = {name_, reasonOf(error)};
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
  int error = 0;
  if (!files::seekTo(file, offset, error)) {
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

// The machine rules' first pass of a regular file shared out: workers cut
// the text into pieces of whole lines (a line belongs to the piece its
// first byte is in) and keep only the lines that can teach the pass
// anything, those that may hold a jump or begin with an o-word; the pass
// reads those in the order of the text and counts the others. False, with
// nothing fed, when the text is not plain enough for that (a NUL or 0x1A
// byte, --keep-numbered, the library's rules, a failed read): the caller
// then reads it line by line.
class SharedFirstPass {
public:
  SharedFirstPass(PositionalSource &source, std::uint64_t skip,
                  std::uint64_t size, const JobOptions &options,
                  unsigned workers)
      : source_(source), skip_(skip), size_(size), options_(options),
        workers_(workers) {}

  bool run(JobFirstPass &first, TextFacts &facts) {
    if (options_.libraryRules || options_.keepNumbered || workers_ == 0 ||
        size_ < 2 * piece)
      return false;
    pieces_ = (size_ + piece - 1) / piece;
    window_ = 2 * static_cast<std::uint64_t>(workers_);
    slots_.clear();
    slots_.resize(static_cast<std::size_t>(window_));
    ready_.assign(static_cast<std::size_t>(window_), false);
    std::vector<std::thread> threads;
    try {
      for (unsigned w = 0; w < workers_; ++w)
        threads.emplace_back([this] { work(); });
    } catch (...) {
      // No thread to be had: line by line, as without workers.
      stop(threads);
      return false;
    }
    try {
      for (std::uint64_t k = 0; k < pieces_; ++k) {
        Piece p = take(k);
        if (!p.plain) {
          stop(threads);
          // Before anything is fed the caller may simply read the text
          // line by line; after, it needs a first pass of its own again.
          if (k == 0)
            return false;
          throw Unplain();
        }
        if (k == 0) {
          facts.firstLineEnded = p.firstLineEnded;
          facts.firstLineCrLf = p.firstLineCrLf;
        }
        // The lines the worker could not read alone are fed here, its
        // findings kept in the order of the text around them.
        const std::uint64_t base = first.lines();
        std::uint64_t at = 0;
        std::size_t hazard = 0;
        for (const Piece::Line &line : p.lines) {
          first.takeHazards(*p.part, base, line.index, hazard);
          if (line.index > at)
            first.skip(line.index - at);
          first.line(line.text);
          at = line.index + 1;
        }
        first.takeHazards(*p.part, base, p.count, hazard);
        if (p.count > at)
          first.skip(p.count - at);
        first.take(*p.part);
      }
    } catch (...) {
      stop(threads);
      throw;
    }
    stop(threads);
    facts.endedAtCtrlZ = false;
    facts.bytesAfterCtrlZ = false;
    facts.textBytes = size_;
    return true;
  }

  // A batch after the first held a NUL or 0x1A byte.
  struct Unplain {};

private:
  static constexpr std::uint64_t piece = 1 << 19;

  struct Piece {
    struct Line {
      std::uint64_t index; // in the piece, from 0
      std::string text;    // with its line end
    };
    // What the worker learnt from the lines that may hold a jump.
    std::unique_ptr<AnalysisPart> part;
    // Those it left to the pass: O-word statements, and jumps whose
    // reading depends on the lines before the piece.
    std::vector<Line> lines;
    std::uint64_t count = 0; // lines that begin in the piece
    bool plain = true;
    bool firstLineEnded = false, firstLineCrLf = false;
  };

  // Workers claim pieces in order, at most a window ahead of the feeding.
  void work() {
    for (;;) {
      std::uint64_t k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] {
          return stopping_ || next_ >= pieces_ || next_ < fed_ + window_;
        });
        if (stopping_ || next_ >= pieces_)
          return;
        k = next_++;
      }
      Piece p;
      scan(k, p);
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[static_cast<std::size_t>(k % window_)] = std::move(p);
      ready_[static_cast<std::size_t>(k % window_)] = true;
      changed_.notify_all();
    }
  }

  Piece take(std::uint64_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t slot = static_cast<std::size_t>(k % window_);
    changed_.wait(lock, [&] { return bool(ready_[slot]); });
    Piece p = std::move(slots_[slot]);
    ready_[slot] = false;
    fed_ = k + 1;
    changed_.notify_all();
    return p;
  }

  void stop(std::vector<std::thread> &threads) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    for (std::thread &t : threads)
      t.join();
    threads.clear();
  }

  // No NUL byte, no 0x1A byte.
  static bool plainBytes(std::string_view text) {
    return !std::memchr(text.data(), '\0', text.size()) &&
           !std::memchr(text.data(), 0x1A, text.size());
  }

  bool readAt(std::uint64_t offset, std::string &buffer, std::size_t size) {
    const std::size_t old = buffer.size();
    buffer.resize(old + size);
    std::size_t got = 0;
    if (!source_.readAt(skip_ + offset, &buffer[old], size, got))
      return false;
    buffer.resize(old + got);
    return true;
  }

  void scan(std::uint64_t k, Piece &p) {
    try {
      p.part.reset(new AnalysisPart(analysisOptions(options_)));
      const std::uint64_t start = k * piece;
      const std::uint64_t end = std::min(size_, start + piece);
      const std::uint64_t from = start == 0 ? 0 : start - 1;
      std::string bytes;
      // Room for the piece and the usual rest of its last line.
      bytes.reserve(static_cast<std::size_t>(end - from) + (1 << 12));
      if (!readAt(from, bytes, static_cast<std::size_t>(end - from))) {
        p.plain = false;
        return;
      }
      // The last line runs on to its line feed.
      for (std::uint64_t at = end; bytes.back() != '\n' && at < size_;) {
        const std::size_t before = bytes.size();
        if (!readAt(at, bytes, 1 << 12) || bytes.size() == before) {
          p.plain = false;
          return;
        }
        at += bytes.size() - before;
        const std::size_t lf = bytes.find('\n', before);
        if (lf != std::string::npos) {
          bytes.resize(lf + 1);
          break;
        }
      }
      std::string_view text(bytes);
      const std::size_t own = static_cast<std::size_t>(end - from);
      std::size_t a = start == 0 ? 0 : 1;
      if (start != 0 && text[0] != '\n') {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos || lf + 1 >= own) {
          // No line begins in this piece.
          p.plain = plainBytes(text);
          return;
        }
        a = lf + 1;
      }
      if (!plainBytes(text)) {
        p.plain = false;
        return;
      }
      const unsigned targets = options_.targets | targetGoto;
      AnalysisPart &part = *p.part;
      bool oWordSubroutines = false; // a line of the piece before is one
      while (a < own) {
        std::size_t lf = text.find('\n', a);
        const std::size_t stop =
            lf == std::string_view::npos ? text.size() : lf + 1;
        std::string_view line = text.substr(a, stop - a);
        if (k == 0 && p.count == 0) {
          p.firstLineEnded = lf != std::string_view::npos;
          p.firstLineCrLf = p.firstLineEnded && lf > a && text[lf - 1] == '\r';
        }
        std::size_t b = 0;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t'))
          ++b;
        const bool oword = b < line.size() && (line[b] | 0x20) == 'o';
        if (oword) {
          p.lines.push_back({p.count, std::string(line)});
          std::string_view bare = line;
          if (!bare.empty() && bare.back() == '\n') {
            bare.remove_suffix(1);
            if (!bare.empty() && bare.back() == '\r')
              bare.remove_suffix(1);
          }
          oWordSubroutines = oWordSubroutines || isOWordSubroutine(bare);
        } else if (mayHoldJump(line, targets) &&
                   !part.feed(p.count, line, oWordSubroutines)) {
          p.lines.push_back({p.count, std::string(line)});
        }
        ++p.count;
        a = stop;
      }
    } catch (...) {
      p.plain = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Piece> slots_;
  std::vector<bool> ready_;
  std::uint64_t pieces_ = 0, window_ = 0, next_ = 0, fed_ = 0;
  bool stopping_ = false;

  PositionalSource &source_;
  std::uint64_t skip_;
  std::uint64_t size_;
  const JobOptions &options_;
  unsigned workers_;
};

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
  TextFacts &facts = result.facts;
  std::unique_ptr<JobFirstPass> first(new JobFirstPass(job));
  std::string headBytes;
  std::size_t skipped = 0;
  bool shared = false;
  std::uint64_t size = 0;
  FileSource *at = nullptr;
  if (sharing.workers != 0 && !job.libraryRules && !job.keepNumbered)
    at = input.firstPassAt(size);
  if (at) {
    // A regular file: its first pass shared out, where the text allows.
    headBytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(512, size)));
    std::size_t got = 0;
    if (at->readAt(0, &headBytes[0], headBytes.size(), got) &&
        got == headBytes.size()) {
      skipped = byteOrderMarkSize(headBytes, job);
      SharedFirstPass pass(*at, skipped, size - skipped, job, sharing.workers);
      try {
        shared = pass.run(*first, facts);
      } catch (const SharedFirstPass::Unplain &) {
        first.reset(new JobFirstPass(job));
      } catch (const std::bad_alloc &) {
        failure = {inName, "out of memory"};
        return false;
      }
    }
  }
  HeadSource head(input.firstPass(), job);
  if (!shared) {
    facts = TextFacts();
    try {
      TextReader reader(head);
      feedLines(reader, *first, facts);
      if (facts.endedAtCtrlZ && !job.libraryRules)
        drain(head);
    } catch (const std::bad_alloc &) {
      failure = {inName, "out of memory"};
      return false;
    }
    headBytes = head.head();
    skipped = head.skipped();
  }
  // Reports a failed read of the first pass, and gets the second ready.
  if (!input.rewind(failure, skipped))
    return false;
  std::string reason;
  if (!checkStart(headBytes, job, reason)) {
    failure = {inName, reason};
    return false;
  }
  if (first->nulLine() && !job.force) {
    failure = {inName, binaryError(first->nulLine())};
    return false;
  }
  LabelTable labels;
  std::vector<JobFinding> &findings = result.findings;
  bool safe;
  try {
    safe = first->finish(labels, findings);
  } catch (const std::bad_alloc &) {
    failure = {inName, "out of memory"};
    return false;
  }
  reportFindings(result.err, inName, findings);
  // Left to the caller to report: -i words it otherwise.
  if (job.libraryRules && facts.endedAtCtrlZ && facts.bytesAfterCtrlZ)
    findings.push_back({0, "",
                        "text ends at the 0x1A byte at offset " +
                            std::to_string(facts.ctrlZOffset + skipped) +
                            "; the rest is ignored",
                        true});
  if (!safe) {
    failure = {inName, "refused: a jump above could land on another block; "
                       "nothing written"};
    result.refused = true;
    return false;
  }
  FileOutput output(out);
  if (skipped != 0 && !output.write(headBytes.data(), skipped)) {
    failure = {outName, reasonOf(output.error())};
    return false;
  }
  FileSource &second = input.secondPass();
  NumberingReport report;
  RunStatus status = secondPassShared(
      second, facts.textBytes, labels,
      job.op == JobOp::add ? Operation::add : Operation::del, ruleOptions(job),
      output, useCrLf(job, facts), sharing, &report);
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
    if (!copyFrom(input.secondFile(), input.secondBase() + facts.ctrlZOffset,
                  output, readFailed)) {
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
