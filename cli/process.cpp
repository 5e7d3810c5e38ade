#include "cli/process.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "interface/labels.h"
#include "interface/run.h"
#include "interface/textio.h"
#include "rules/numbering.h"
#include "rules/removal.h"

namespace nseq {
namespace cli {

namespace {

bool canRewind(std::FILE *file) {
  struct stat info;
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
         std::fseek(file, 0, SEEK_CUR) == 0;
}

// Passes a source through and keeps a copy of every byte in `spool`.
class SpoolingSource : public ByteSource {
public:
  SpoolingSource(ByteSource &source, std::FILE *spool)
      : source_(source), spool_(spool) {}
  std::size_t read(char *buffer, std::size_t capacity) override {
    std::size_t got = source_.read(buffer, capacity);
    if (got != 0 && std::fwrite(buffer, 1, got, spool_) != got) {
      spoolError_ = errno ? errno : EIO;
      return 0;
    }
    return got;
  }
  bool failed() const override { return source_.failed() || spoolError_; }
  int spoolError() const { return spoolError_; }

private:
  ByteSource &source_;
  std::FILE *spool_;
  int spoolError_ = 0;
};

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

std::string reasonOf(int error) { return std::strerror(error ? error : EIO); }

} // namespace

void reportError(std::FILE *err, const std::string &name,
                 const std::string &reason) {
  std::fprintf(err, "nseq: %s: %s\n", name.c_str(), reason.c_str());
}

int processStream(std::FILE *in, const std::string &inName, std::FILE *out,
                  const std::string &outName, const Options &options,
                  std::FILE *err) {
  LabelTable labels;
  TextFacts facts;
  std::unique_ptr<std::FILE, FileCloser> spool;
  std::FILE *second = in;

  StdioSource input(in);
  RunStatus status;
  long startOffset = 0;
  if (canRewind(in)) {
    startOffset = std::ftell(in);
    status = collectLabels(input, options.targets, labels, &facts);
  } else {
    errno = 0;
    spool.reset(std::tmpfile());
    if (!spool) {
      reportError(err, inName,
                  "cannot create a temporary file: " + reasonOf(errno));
      return 1;
    }
    SpoolingSource tee(input, spool.get());
    status = collectLabels(tee, options.targets, labels, &facts);
    if (tee.spoolError()) {
      reportError(err, inName,
                  "cannot spool to a temporary file: " +
                      reasonOf(tee.spoolError()));
      return 1;
    }
    second = spool.get();
  }
  if (status == RunStatus::readFailed) {
    reportError(err, inName, reasonOf(input.error()));
    return 1;
  }
  if (status == RunStatus::noMemory) {
    reportError(err, inName, "out of memory");
    return 1;
  }
  if (facts.endedAtCtrlZ && facts.bytesAfterCtrlZ)
    std::fprintf(err,
                 "nseq: %s: text ends at the 0x1A byte at offset %llu; the "
                 "rest is ignored\n",
                 inName.c_str(),
                 static_cast<unsigned long long>(facts.ctrlZOffset));

  if (std::fseek(second, second == in ? startOffset : 0, SEEK_SET) != 0) {
    reportError(err, inName, reasonOf(errno));
    return 1;
  }
  bool crlf = options.eol == Eol::crlf ||
              (options.eol == Eol::automatic &&
               !(facts.firstLineEnded && !facts.firstLineCrLf));
  StdioSource again(second);
  StdioOutput output(out);
  TextWriter writer(output, crlf);
  if (options.command == Command::add) {
    Numbering rule(labels, options.numbering);
    status = applyRule(again, rule, writer);
  } else {
    Removal rule(labels);
    status = applyRule(again, rule, writer);
  }
  switch (status) {
  case RunStatus::ok:
    break;
  case RunStatus::readFailed:
    reportError(err, inName, reasonOf(again.error()));
    return 1;
  case RunStatus::writeFailed:
    reportError(err, outName, reasonOf(output.error()));
    return 1;
  case RunStatus::noMemory:
    reportError(err, inName, "out of memory");
    return 1;
  }
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    reportError(err, outName, reasonOf(errno));
    return 1;
  }
  return 0;
}

} // namespace cli
} // namespace nseq
