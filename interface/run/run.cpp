#include "interface/run/run.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rules/removal.h"

namespace nseq {

// Consumes bytes_, so each call goes on where the last stopped. readAt() works on all_ and is not
// affected.
std::size_t MemorySource::read(char *buffer, std::size_t capacity) {
  std::size_t size = capacity < bytes_.size() ? capacity : bytes_.size();
  if (size != 0)
    std::memcpy(buffer, bytes_.data(), size);
  bytes_.remove_prefix(size);
  return size;
}

bool MemorySource::readAt(std::uint64_t offset, char *buffer, std::size_t size,
                          std::size_t &got) {
  got = 0;
  // An offset at or past the end is no failure: `got` stays 0 and the result is true.
  if (offset < all_.size()) {
    got = std::min<std::uint64_t>(size, all_.size() - offset);
    std::memcpy(buffer, all_.data() + offset, got);
  }
  return true;
}

namespace {

// A rule's applyRaw(), with a note where the rule takes one.
template <bool Noted, class Rule>
NSEQ_ALWAYS_INLINE bool applyRawOf(Rule &rule, std::string_view line,
                                   TextWriter &out, Numbering::HeadNote note) {
  if constexpr (Noted)
    return rule.applyRaw(line, out, note);
  else
    return rule.applyRaw(line, out);
}

// applyRuns(), with the notes of a count (`Noted`, numbering only) or
// without.
template <bool Noted, class Rule>
RunStatus runsOf(TextReader &reader, Rule &rule, TextWriter &out,
                 const HeadNotes *notes) {
  constexpr std::size_t npos = std::string_view::npos;
  try {
    const bool crlf = out.crlf();
    // The note of each line, in turn; none past the last.
    const LineNote *note = Noted ? notes->data() : nullptr;
    const LineNote *noteEnd = Noted ? note + notes->size() : nullptr;
    char *data;
    std::size_t size;
    while (reader.nextBlock(data, size)) {
      LineFeedCursor feeds(std::string_view(data, size));
      bool feedsAtLine = true; // the cursor stands where the line begins
      for (std::size_t done = 0; done < size;) {
        Numbering::HeadNote noted = 0;
        std::size_t kept = 0; // the line's length, as noted
        if constexpr (Noted) {
          if (note != noteEnd) {
            noted = note->head;
            kept = note->length;
            ++note;
          }
        }
        std::size_t lf, end;
        if (kept != 0 && kept <= size - done) {
          end = done + kept;
          lf = data[end - 1] == '\n' ? end - 1 : npos;
          feedsAtLine = false;
        } else {
          if (!feedsAtLine) {
            feeds.seek(done);
            feedsAtLine = true;
          }
          lf = feeds.next();
          end = lf == npos ? size : lf + 1;
        }
        char *text = data + done;
        std::size_t length = end - done;
        done = end;
        // A CR LF is folded as next() folds it, where the writer would not
        // write it back as it stands, and where it is the whole line (its
        // first byte then differs).
        bool cr = lf != npos && length >= 2 && text[length - 2] == '\r';
        const auto fold = [&] {
          text[length - 2] = '\n';
          --length;
          cr = false;
        };
        if (cr && (!crlf || length == 2))
          fold();
        // As it stands, where the writer writes its line end so.
        if ((lf == npos || cr == crlf) &&
            applyRawOf<Noted>(rule, std::string_view(text, length), out, noted))
          continue;
        if (cr)
          fold();
        rule.applyTo(std::string_view(text, length), out);
      }
      if (out.failed())
        return RunStatus::writeFailed;
    }
    return endOfPass(reader, out);
  } catch (const std::bad_alloc &) {
    return RunStatus::noMemory;
  }
}

} // namespace

RunStatus applyRuns(TextReader &reader, Numbering &rule, TextWriter &out,
                    const HeadNotes *notes) {
  return notes ? runsOf<true>(reader, rule, out, notes)
               : runsOf<false>(reader, rule, out, nullptr);
}

RunStatus applyRuns(TextReader &reader, Removal &rule, TextWriter &out) {
  return runsOf<false>(reader, rule, out, nullptr);
}

namespace {

// The labels of "GOTO" alone, from a run of whole lines: the first "GOTO"
// of each line, found without splitting the run into lines.
void forEachGotoLabel(std::string_view block, LabelVisitor add, void *context) {
  std::size_t from = 0;
  for (;;) {
    std::size_t at = findGoto(block.substr(from));
    if (at == std::string_view::npos)
      return;
    at += from;
    add(pickupNum(block, at), context);
    // `+ 4` steps over "GOTO"; going on after the next line feed leaves out later ones on the same
    // line.
    const void *lf =
        std::memchr(block.data() + at + 4, '\n', block.size() - at - 4);
    if (!lf)
      return;
    from =
        static_cast<std::size_t>(static_cast<const char *>(lf) - block.data()) +
        1;
  }
}

void addToTable(std::string_view label, void *table) {
  static_cast<LabelTableBuilder *>(table)->add(label);
}

struct TargetAdder {
  LabelVisitor add;
  void *context;
};

void addTarget(const LineTarget &target, void *adder) {
  if (!target.computed) {
    auto *to = static_cast<TargetAdder *>(adder);
    to->add(target.number, to->context);
  }
}

} // namespace

void forEachLabel(std::string_view block, unsigned targets, LabelVisitor add,
                  void *context) {
  // Only this exact mask takes the shortcut; with another construct added, lines are split and
  // examined one by one.
  if (targets == targetGoto) {
    forEachGotoLabel(block, add, context);
    return;
  }
  TargetAdder adder{add, context};
  while (!block.empty()) {
    std::size_t lf = block.find('\n');
    std::size_t size = lf == std::string_view::npos ? block.size() : lf + 1;
    // What a line names does not depend on its line end.
    std::string_view line = block.substr(0, size);
    if (lf != std::string_view::npos) {
      line.remove_suffix(1);
      if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    }
    forEachLineTarget(line, targets, addTarget, &adder);
    block.remove_prefix(size);
  }
}

RunStatus collectLabels(ByteSource &source, unsigned targets,
                        LabelTableBuilder &labels, TextFacts *facts) {
  try {
    TextReader reader(source);
    std::string_view block;
    bool first = true;
    while (reader.nextBlock(block)) {
      if (first && facts) {
        // `lf > 0` below covers a text that begins with a line feed, which has no byte before it
        // to test.
        std::size_t lf = block.find('\n');
        facts->firstLineEnded = lf != std::string_view::npos;
        facts->firstLineCrLf =
            facts->firstLineEnded && lf > 0 && block[lf - 1] == '\r';
      }
      first = false;
      forEachLabel(block, targets, addToTable, &labels);
    }
    if (facts) {
      facts->endedAtCtrlZ = reader.endedAtCtrlZ();
      facts->ctrlZOffset = reader.ctrlZOffset();
      facts->bytesAfterCtrlZ = reader.bytesAfterCtrlZ();
      facts->textBytes = reader.textBytes();
    }
    return reader.readFailed() ? RunStatus::readFailed : RunStatus::ok;
  } catch (const std::bad_alloc &) {
    // Labels added before a failure stay in `labels`, so it is incomplete unless the result is ok.
    return RunStatus::noMemory;
  }
}

} // namespace nseq
