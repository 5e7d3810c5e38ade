#include "cli/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/processors.h"
#include "platform/tool_files.h"

namespace nseq {
namespace cli {

namespace files = nseq::toolfiles;

std::string reasonOf(int error) { return std::strerror(error ? error : EIO); }

namespace {
const FileCalls fileCalls{fileio::readAt, fileio::writeParts};
} // namespace

// Passes the input through and keeps a copy of every byte in the spool.
// Aside: a thread of its own writes the copies, so that the first pass
// does not wait for the file system (half its time, on a pipe); they wait
// in a ring of a few megabytes, and the pass waits only when it is full.
class TwoPassInput::Spooler : public ByteSource {
public:
  Spooler(ByteSource &source, std::FILE *spool, bool aside)
      : source_(source), spool_(spool) {
    if (!aside)
      return;
    try {
      ring_.resize(ringSize);
      writer_ = std::thread([this] { writeAside(); });
    } catch (...) {
      ring_ = std::vector<char>(); // no thread: the copies written in turn
    }
  }
  ~Spooler() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      abandoned_ = true;
    }
    finish();
  }
  std::size_t read(char *buffer, std::size_t capacity) override {
    if (error_ != 0)
      return 0;
    std::size_t got = source_.read(buffer, capacity);
    if (got != 0 && !keep(buffer, got))
      return 0;
    return got;
  }
  bool failed() const override { return source_.failed() || error_ != 0; }
  // Every byte read so far is in the spool (written by the thread aside,
  // which then ends), or error() says why not.
  bool finish() {
    if (writer_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
      }
      changed_.notify_all();
      writer_.join();
      ring_ = std::vector<char>(); // what comes after is written in turn
    }
    return error_ == 0;
  }
  int error() const { return error_; }

private:
  static constexpr std::size_t ringSize = std::size_t(4) << 20;

  // The copy of `size` bytes: written at once, or into the ring.
  bool keep(const char *data, std::size_t size) {
    if (ring_.empty()) {
      errno = 0;
      if (std::fwrite(data, 1, size, spool_) != size)
        error_ = errno ? errno : EIO;
      return error_ == 0;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (size != 0) {
      changed_.wait(lock,
                    [&] { return error_ != 0 || put_ - taken_ < ringSize; });
      if (error_ != 0)
        return false;
      const std::size_t at = static_cast<std::size_t>(put_ % ringSize);
      const std::size_t room = static_cast<std::size_t>(
          std::min<std::uint64_t>(ringSize - (put_ - taken_), ringSize - at));
      const std::size_t part = std::min(room, size);
      lock.unlock();
      std::memcpy(ring_.data() + at, data, part);
      lock.lock();
      put_ += part;
      data += part;
      size -= part;
      changed_.notify_all();
    }
    return true;
  }
  // The thread aside: what the ring holds to the spool, until the pass has
  // ended and the ring is empty, or a write fails.
  void writeAside() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock,
                    [&] { return abandoned_ || ended_ || put_ != taken_; });
      if (abandoned_ || put_ == taken_)
        return;
      const std::size_t at = static_cast<std::size_t>(taken_ % ringSize);
      const std::size_t part = static_cast<std::size_t>(
          std::min<std::uint64_t>(put_ - taken_, ringSize - at));
      lock.unlock();
      errno = 0;
      const bool written =
          std::fwrite(ring_.data() + at, 1, part, spool_) == part;
      const int error = errno ? errno : EIO;
      lock.lock();
      if (!written) {
        error_ = error;
        changed_.notify_all();
        return;
      }
      taken_ += part;
      changed_.notify_all();
    }
  }

  ByteSource &source_;
  std::FILE *spool_; // written only by the thread aside while it runs
  std::atomic<int> error_{0};
  std::vector<char> ring_; // empty: no thread aside
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under the lock: the bytes put into the ring and taken to the spool,
  // counted from the start; the pass has ended; the spool is given up.
  std::uint64_t put_ = 0, taken_ = 0;
  bool ended_ = false, abandoned_ = false;
};

TwoPassInput::TwoPassInput(std::FILE *in, std::string name)
    : in_(in), name_(std::move(name)), input_(in) {}

TwoPassInput::~TwoPassInput() {
  spooler_.reset(); // its thread first: it may be writing to the spool
  if (spool_)
    std::fclose(spool_);
}

bool TwoPassInput::begin(Failure &failure, bool spoolAside) {
  int error = 0;
  if (files::isRewindable(in_)) {
    if (!files::tell(in_, startOffset_, error)) {
      failure = {name_, reasonOf(error)};
      return false;
    }
    return true;
  }
  files::widenPipe(in_);
  spool_ = files::anonymousTemporary(error);
  if (!spool_) {
    failure = {name_, "cannot create a temporary file: " + reasonOf(error)};
    return false;
  }
  spooler_.reset(new Spooler(input_, spool_, spoolAside));
  return true;
}

PositionalSource *TwoPassInput::firstAt(std::uint64_t &size) {
  std::uint64_t total = 0;
  if (spooler_ || !files::fileSize(in_, total))
    return nullptr;
  size = total > startOffset_ ? total - startOffset_ : 0;
  at_.reset(new FileSource(in_, fileCalls, startOffset_));
  return at_.get();
}

ByteSource &TwoPassInput::first() {
  if (spooler_)
    return *spooler_;
  // Reads at offsets may move the file's position (they do on Windows), so
  // reading in turn starts again where the text begins.
  if (at_) {
    int error = 0;
    if (!files::seekTo(in_, startOffset_, error))
      error_ = error;
  }
  return input_;
}

PositionalSource *TwoPassInput::again(std::uint64_t skip) {
  if (error_ != 0 || input_.failed() || (spooler_ && !spooler_->finish()))
    return nullptr;
  std::FILE *file = spool_ ? spool_ : in_;
  const std::uint64_t base = (spool_ ? 0 : startOffset_) + skip;
  errno = 0;
  int error = 0;
  if (spool_ && std::fflush(spool_) != 0)
    error = errno ? errno : EIO;
  if (error != 0 || !files::seekTo(file, base, error)) {
    error_ = error ? error : EIO;
    return nullptr;
  }
  again_.reset(new FileSource(file, fileCalls, base));
  return again_.get();
}

std::string TwoPassInput::readError() const {
  if (spooler_ && spooler_->error())
    return "cannot spool to a temporary file: " + reasonOf(spooler_->error());
  if (error_ != 0)
    return reasonOf(error_);
  if (input_.failed())
    return reasonOf(input_.error());
  if (again_ && again_->failed())
    return reasonOf(again_->error());
  return "the input became shorter while it was read";
}

void reportError(std::FILE *err, const std::string &name,
                 const std::string &reason) {
  std::string line = "nseq: " + name + ": " + reason + "\n";
  std::fwrite(line.data(), 1, line.size(), err);
  std::fflush(err);
}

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
    summary.rewrite = options.job.rewrite;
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
  // By default the workers suit the processors this process may run on
  // (taskset, a cpuset), not those of the machine.
  Sharing sharing = defaultSharing(platform::usableProcessors());
  if (options.threads >= 0)
    sharing.workers = static_cast<unsigned>(options.threads);
  TwoPassInput input(in, inName);
  // A spool is written aside where the job has workers: one thread is one.
  if (!input.begin(failure, sharing.workers != 0))
    return false;

  EditJob job(options.job, sharing);
  const bool safe = job.firstPass(input);
  result.facts = job.facts();
  result.findings = job.findings();
  reportFindings(result.err, inName, job.findings());
  if (!safe) {
    failure = {inName, job.reason()};
    result.refused = job.stop() == JobStop::refused;
    return false;
  }
  // Left to the caller to report: -i words it otherwise.
  if (const JobFinding *cut = job.cutWarning()) {
    result.findings.push_back(*cut);
    result.cutNote = cut->message;
  }
  const std::size_t before = job.findings().size();
  // The result goes out a megabyte at a time: through stdio's own buffer
  // each block would be written in two calls.
  fileio::useLargeBlocks(out);
  FileOutput output(out, fileCalls);
  if (!job.secondPass(input, output)) {
    failure = job.stop() == JobStop::writeFailed
                  ? Failure{outName, reasonOf(output.error())}
                  : Failure{inName, job.reason()};
    return false;
  }
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    failure = {outName, reasonOf(errno)};
    return false;
  }
  const std::vector<JobFinding> after(job.findings().begin() +
                                          static_cast<std::ptrdiff_t>(before),
                                      job.findings().end());
  reportFindings(result.err, inName, after);
  result.findings.insert(result.findings.end(), after.begin(), after.end());
  // Counted from the text once more: -v costs a read, not the run.
  if (options.verbose && job.count(input)) {
    result.summary = job.summary();
    result.counted = true;
  }
  return true;
}

} // namespace cli
} // namespace nseq
