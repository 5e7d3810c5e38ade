// The run over the clip file and the result file. The clipboard's text is
// written to the clip file, read there by both passes, and the result goes
// to the result file, which is removed again when it could not be made whole.
#include "interface/work_files.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "interface/clipboard_transfer.h"
#include "interface/run/file_streams.h"
#include "interface/run/pieces.h"
#include "interface/run/run.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "platform/processors.h"
#include "rules/labels.h"

namespace nseq {
namespace {

using File = UniqueFile;

const FileCalls fileCalls{fileio::readAt, fileio::writeParts};

int closeFile(File &file) {
  std::FILE *raw = file.release();
  return raw ? std::fclose(raw) : 0;
}

void message(const char *text) {
  writeMessage(text, std::char_traits<char>::length(text));
}

// Everything of a run but the put-back. Sets keepSaved when the program is
// still on the clipboard, so that putting the saved text back would lose it.
int runSteps(Operation op, int st_num, bool &keepSaved) {
  const std::string clipPath = platform::workFilePath(platform::WorkFile::clip);
  const std::string resultPath =
      platform::workFilePath(platform::WorkFile::result);

  std::uint64_t clipBytes = 0;
  if (!CBtoFile(clipPath, &clipBytes)) {
    keepSaved = true;
    message("foclip error");
    return clipFailed;
  }
  File clip(std::fopen(clipPath.c_str(), "rb"));
  if (!clip) {
    message("foclip error");
    return clipFailed;
  }
  fileio::useLargeBlocks(clip.get());
  File result(std::fopen(resultPath.c_str(), "wb"));
  if (!result) {
    message("foNT error");
    return resultFailed;
  }
  fileio::useLargeBlocks(result.get());
  // Once the second pass has begun to write, a result that is not whole
  // must not be left for the host to read, on any way out of the run (out
  // of memory included). Before that the result file stays, empty.
  struct ResultGuard {
    File &file;
    const std::string &path;
    bool partial = false;
    ~ResultGuard() {
      if (partial) {
        closeFile(file);
        std::remove(path.c_str());
      }
    }
  } guard{result, resultPath};

  const Sharing sharing = defaultSharing(platform::usableProcessors());
  LabelTableBuilder builder;
  FileSource firstPass(clip.get(), fileCalls);
  TextFacts facts;
  RunStatus status = collectLabelsShared(firstPass, clipBytes, targetGoto,
                                         builder, facts, sharing);
  if (status == RunStatus::noMemory)
    return noMemory;
  LabelTable labels;
  try {
    labels = builder.finish();
  } catch (const std::bad_alloc &) {
    return noMemory;
  }
  if (status == RunStatus::readFailed) {
    message("foclip error");
    return clipFailed;
  }

  clip.reset(std::fopen(clipPath.c_str(), "rb"));
  if (!clip) {
    message("foclip error");
    return clipFailed;
  }
  fileio::useLargeBlocks(clip.get());
  guard.partial = true;
  FileSource again(clip.get(), fileCalls);
  FileOutput output(result.get(), fileCalls);
  NumberingOptions options;
  options.start = st_num;
  status = secondPassShared(again, facts.textBytes, labels, op, options, output,
                            true, sharing);
  switch (status) {
  case RunStatus::ok:
    break;
  case RunStatus::readFailed:
    message("foclip error");
    return clipFailed;
  case RunStatus::writeFailed:
    return writeFailed;
  case RunStatus::noMemory:
    return noMemory;
  }
  closeFile(clip);
  if (closeFile(result) != 0)
    return writeFailed;
  guard.partial = false;
  std::remove(clipPath.c_str());
  return ok;
}

} // namespace

int runOverWorkFiles(Operation op, int st_num) {
  bool keepSaved = false;
  int code;
  try {
    code = runSteps(op, st_num, keepSaved);
  } catch (...) {
    code = noMemory;
  }
  if (!keepSaved)
    putBack();
  return code;
}

} // namespace nseq
