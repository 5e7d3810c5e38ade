/*
 * Reads the text once to gather labels and again to write the result, because a jump may name a
 * block further down. Each pass gets its own MemorySource over the same text, and the label table
 * is finished before the second pass starts.
 */
#include "tests/support/treat_text.h"

#include <new>

#include "rules/block_head.h"
#include "rules/numbering.h"
#include "rules/removal.h"

namespace nseq {

RunStatus collectCarriedNumbers(ByteSource &source, RuleSet rules,
                                LabelTableBuilder &labels) {
  try {
    TextReader reader(source);
    std::string_view line;
    while (reader.next(line)) {
      bool carries = false;
      const std::string_view digits = carriedNumber(line, rules, carries);
      // An "N" without digits names no number to avoid.
      if (carries && !digits.empty())
        labels.add(digits);
    }
    // The loop also ends when a read fails, so the reader is asked which it was.
    return reader.readFailed() ? RunStatus::readFailed : RunStatus::ok;
  } catch (const std::bad_alloc &) {
    return RunStatus::noMemory;
  }
}

std::string treatText(std::string_view text, Operation op,
                      const NumberingOptions &numbering, unsigned targets,
                      bool crlf) {
  LabelTableBuilder builder;
  MemorySource first(text);
  if (collectLabels(first, targets, builder) == RunStatus::noMemory)
    throw std::bad_alloc();
  // Only adding hands out fresh numbers, so removal skips this extra pass. It has to run before
  // finish() to get into the table.
  if (op == Operation::add && numbering.keepNumbered) {
    MemorySource carried(text);
    if (collectCarriedNumbers(carried, numbering.rules, builder) ==
        RunStatus::noMemory)
      throw std::bad_alloc();
  }
  const LabelTable labels = builder.finish();
  std::string result;
  StringOutput output(result);
  TextWriter writer(output, crlf);
  MemorySource second(text);
  RunStatus status;
  if (op == Operation::add) {
    Numbering rule(labels, numbering);
    status = applyRule(second, rule, writer);
  } else {
    Removal rule(labels, numbering.rules);
    status = applyRule(second, rule, writer);
  }
  // The exception leaves before `result` is returned, so the caller gets no half-written text.
  if (status == RunStatus::noMemory)
    throw std::bad_alloc();
  return result;
}

} // namespace nseq
