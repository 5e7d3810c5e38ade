#include "cli/process.h"

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"
#include "platform/tool_files.h"
#include "interface/run/pieces.h"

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
  return input_;
}

bool TwoPassInput::rewind(Failure &failure) {
  if (input_.failed()) {
    failure = {name_, reasonOf(input_.error())};
    return false;
  }
  if (spooler_ && spooler_->error()) {
    failure = {name_, "cannot spool to a temporary file: " +
                          reasonOf(spooler_->error())};
    return false;
  }
  std::FILE *second = spool_ ? spool_ : in_;
  errno = 0;
  int error = 0;
  if (spool_ && std::fflush(spool_) != 0)
    error = errno ? errno : EIO;
  if (error != 0 || !files::seekTo(second, spool_ ? 0 : startOffset_, error)) {
    failure = {name_, reasonOf(error)};
    return false;
  }
  again_.reset(new FileSource(second, spool_ ? 0 : startOffset_));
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

bool processStream(std::FILE *in, const std::string &inName, std::FILE *out,
                   const std::string &outName, const Options &options,
                   StreamResult &result) {
  Failure &failure = result.failure;
  TwoPassInput input(in, inName);
  if (!input.begin(failure))
    return false;
  Sharing sharing = defaultSharing();
  if (options.threads >= 0)
    sharing.workers = static_cast<unsigned>(options.threads);
  LabelTable labels;
  RunStatus status;
  std::uint64_t size;
  if (FileSource *at = input.firstPassAt(size)) {
    status = collectLabels(*at, size, options.targets, labels, result.facts,
                           sharing);
    if (status == RunStatus::readFailed) {
      failure = {inName, at->error() != 0
                             ? reasonOf(at->error())
                             : "the input became shorter while it was read"};
      return false;
    }
  } else {
    status = collectLabels(input.firstPass(), options.targets, labels,
                           &result.facts);
  }
  if (status == RunStatus::noMemory) {
    failure = {inName, "out of memory"};
    return false;
  }
  if (!input.rewind(failure))
    return false;

  const TextFacts &facts = result.facts;
  bool crlf = options.eol == Eol::crlf ||
              (options.eol == Eol::automatic &&
               !(facts.firstLineEnded && !facts.firstLineCrLf));
  FileOutput output(out);
  status = secondPass(input.secondPass(), facts.textBytes, labels,
                      options.command == Command::add ? Operation::add
                                                      : Operation::del,
                      options.numbering, output, crlf, sharing);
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
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    failure = {outName, reasonOf(errno)};
    return false;
  }
  return true;
}

} // namespace cli
} // namespace nseq
