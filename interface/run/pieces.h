// Both passes shared out among threads. The text is cut into pieces of
// whole lines, which worker threads claim in the order of the text. In the
// second pass a worker counts what its piece does to the numbering, waits
// until the pieces before it are counted, then numbers or strips it with
// the state they leave; the worker that finishes the first piece not yet
// written writes it and every finished piece after it, in order. Each
// piece goes through the same line rules as a pass in one thread, so the
// output is the same bytes.
#ifndef NSEQ_INTERFACE_RUN_PIECES_H
#define NSEQ_INTERFACE_RUN_PIECES_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/labels.h"
#include "rules/numbering.h"

namespace nseq {

struct Sharing {
  unsigned workers = 0;        // 0: everything in the calling thread
  std::size_t piece = 1 << 18; // bytes read per piece (a longer line: more)
};

// The lines of a text that begin in one piece of it: `text` holds bytes of
// the source from `offset` on, the piece's lines are [begin, end) of them.
// Each line belongs to the piece its first byte falls in, so the pieces in
// order are the text, and a cut never splits a line or a CR LF pair.
struct PieceText {
  std::vector<char> text; // kept from piece to piece, to be reused
  std::size_t begin = 0, end = 0;
  std::uint64_t offset = 0;
  std::string_view lines() const {
    return std::string_view(text.data() + begin, end - begin);
  }
};

// Reads the piece of a text of `length` bytes that holds the lines
// beginning in [from, from + piece). False when the source cannot be read
// (or has become shorter).
bool readPieceAt(PositionalSource &source, std::uint64_t length,
                 std::uint64_t from, std::size_t piece, PieceText &into);

// For a process that may run on `processors` processors (the platform
// counts them): a worker for each, up to eight; none for one processor.
// The workers take the finished pieces back in order themselves, and the
// calling thread only waits (or reads a pipe in turn), so that two workers
// on two processors still gain.
Sharing defaultSharing(unsigned processors);

// The passes shared out among workers; collectLabels() and applyRule() in
// run.h are their one-thread forms.

// The second pass with the rule of `op`, to `output`, with line feeds
// written as CR LF when `crlf`. A text that fits in one piece is treated in
// the calling thread, and so is every text when no thread can be started.
// `labels` must not change during the call. With `report`, what the
// numbering met (a wrap, the range exhausted) is left there.
RunStatus secondPassShared(ByteSource &source, const LabelTable &labels,
                           Operation op, const NumberingOptions &numbering,
                           ByteOutput &output, bool crlf,
                           const Sharing &sharing,
                           NumberingReport *report = nullptr);
// The first pass for a source of `size` bytes that workers read at their
// offsets: the labels and facts that collectLabels() gives.
RunStatus collectLabelsShared(PositionalSource &source, std::uint64_t size,
                              unsigned targets, LabelTableBuilder &labels,
                              TextFacts &facts, const Sharing &sharing);

// The second pass for a source that each worker reads at its own offsets, whose
// text is `length` bytes long (the first pass tells).
RunStatus secondPassShared(PositionalSource &source, std::uint64_t length,
                           const LabelTable &labels, Operation op,
                           const NumberingOptions &numbering,
                           ByteOutput &output, bool crlf,
                           const Sharing &sharing,
                           NumberingReport *report = nullptr);

} // namespace nseq

#endif
