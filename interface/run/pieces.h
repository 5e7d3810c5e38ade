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

#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/labels.h"
#include "rules/numbering.h"

namespace nseq {

struct Sharing {
  unsigned workers = 0;        // 0: everything in the calling thread
  std::size_t piece = 1 << 17; // bytes read per piece (a longer line: more)
};

// For a process that may run on `processors` processors (the platform
// counts them): a worker for each, up to eight; none for one processor.
// The calling thread only hands the pieces out and takes them back, so
// that two workers on two processors still gain.
Sharing defaultSharing(unsigned processors);
// The same for a caller that does not know the processors: none.
inline Sharing defaultSharing() { return defaultSharing(1); }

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
