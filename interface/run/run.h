// The two passes of a run over any byte source, free of files and of the
// clipboard: the first collects the labels, the second hands every line to
// a line rule. The library's exports and the command-line tool both drive
// these.
#ifndef NSEQ_INTERFACE_RUN_RUN_H
#define NSEQ_INTERFACE_RUN_RUN_H

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "interface/run/textio.h"
#include "rules/labels.h"
#include "rules/line_rule.h"
#include "rules/numbering.h"
#include "rules/removal.h"
#include "rules/targets.h"

namespace nseq {

enum class RunStatus { ok, readFailed, writeFailed, noMemory };

// What the first pass learnt about the text itself.
struct TextFacts {
  bool firstLineEnded = false; // the first line has a line feed
  bool firstLineCrLf = false;  // ... preceded by a CR
  bool endedAtCtrlZ = false;
  std::uint64_t ctrlZOffset = 0; // where the 0x1A byte stood
  bool bytesAfterCtrlZ = false;
  std::uint64_t textBytes = 0; // bytes of the text, up to a 0x1A byte
  bool loneCr = false; // its lines end in a lone CR (it holds no line feed)
};

RunStatus collectLabels(ByteSource &source, unsigned targets,
                        LabelTableBuilder &labels, TextFacts *facts = nullptr);

// Hands every label that the whole lines of `block` name (CR LF as in the
// text) to `add`, in the order of the text: what the first pass stores
// for those lines.
using LabelVisitor = void (*)(std::string_view label, void *context);
void forEachLabel(std::string_view block, unsigned targets, LabelVisitor add,
                  void *context);

// The end of a pass over `reader` into `out`: a failed read, or the flush.
inline RunStatus endOfPass(TextReader &reader, TextWriter &out) {
  if (reader.readFailed())
    return RunStatus::readFailed;
  return out.flush() ? RunStatus::ok : RunStatus::writeFailed;
}

// What a count noted of each line of a text, in their order: what
// Numbering::use() read of its head, and its length, so that the numbering
// of the same lines need not look for their line feeds again.
struct LineNote {
  Numbering::HeadNote head = 0;
  std::uint16_t length = 0; // with its line end; 0: a line of 64 KiB or more
};
using HeadNotes = std::vector<LineNote>;

// A rule over the reader's runs of lines, most of them as they stand
// (applyRaw()): the same bytes as line by line, in fewer steps.
RunStatus applyRuns(TextReader &reader, Numbering &rule, TextWriter &out,
                    const HeadNotes *notes);
RunStatus applyRuns(TextReader &reader, Removal &rule, TextWriter &out);

// Hands every line of `reader` to `rule` (Numbering or Removal), then
// flushes `out`. The first failure ends it: a write, a read, or memory.
// `notes`: what a count of the same lines noted (Numbering only).
template <class Rule>
RunStatus applyRule(TextReader &reader, Rule &rule, TextWriter &out,
                    const HeadNotes *notes = nullptr) {
  if constexpr (std::is_same<Rule, Numbering>::value) {
    if (rule.takesRawLines())
      return applyRuns(reader, rule, out, notes);
  } else {
    (void)notes;
    if (rule.takesRawLines())
      return applyRuns(reader, rule, out);
  }
  try {
    std::string_view line;
    while (reader.next(line)) {
      rule.applyTo(line, out);
      if (out.failed())
        return RunStatus::writeFailed;
    }
    return endOfPass(reader, out);
  } catch (const std::bad_alloc &) {
    return RunStatus::noMemory;
  }
}
// The same over the lines of `source`.
template <class Rule>
RunStatus applyRule(ByteSource &source, Rule &rule, TextWriter &out) {
  try {
    TextReader reader(source);
    return applyRule(reader, rule, out);
  } catch (const std::bad_alloc &) {
    return RunStatus::noMemory;
  }
}

// What a run does: renumber, strip, or (the tool's) report the jumps.
enum class Operation { add, del, check };

// A byte source over memory.
class MemorySource : public PositionalSource {
public:
  explicit MemorySource(std::string_view bytes) : all_(bytes), bytes_(bytes) {}
  std::size_t read(char *buffer, std::size_t capacity) override;
  bool failed() const override { return false; }
  bool readAt(std::uint64_t offset, char *buffer, std::size_t size,
              std::size_t &got) override;

private:
  std::string_view all_, bytes_;
};

// A byte output that appends to a string.
class StringOutput : public ByteOutput {
public:
  explicit StringOutput(std::string &text) : text_(text) {}
  bool write(const char *data, std::size_t size) override {
    text_.append(data, size);
    return true;
  }

private:
  std::string &text_;
};

} // namespace nseq

#endif
