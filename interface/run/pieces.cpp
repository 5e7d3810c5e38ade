#include "interface/run/pieces.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "interface/run/work_ring.h"
#include "rules/removal.h"

namespace nseq {

Sharing defaultSharing(unsigned processors) {
  Sharing sharing;
  sharing.workers = processors < 2 ? 0 : processors < 8 ? processors : 8;
  return sharing;
}

namespace {

// Room past a piece for the line it cuts, in every piece's buffer: most
// lines are far shorter.
constexpr std::size_t lineRoom = 4096;

// Cuts a byte source into pieces of whole lines, each at least `piece`
// bytes long except the last. A 0x1A byte ends the text, as it does for
// TextReader.
class PieceReader {
public:
  PieceReader(ByteSource &source, std::size_t piece)
      : source_(source), piece_(piece ? piece : 1) {}
  // The next piece: the bytes of `text` up to `size`. False at the end of
  // the text. Throws std::bad_alloc.
  bool next(std::vector<char> &text, std::size_t &size);
  bool atEnd() const { return atEnd_ && carry_.empty(); }
  bool failed() const { return source_.failed(); }

private:
  ByteSource &source_;
  std::size_t piece_;
  std::vector<char> carry_; // the start of the line the last piece cut off
  bool atEnd_ = false;
};

bool PieceReader::next(std::vector<char> &text, std::size_t &size) {
  size = carry_.size();
  // The same room for every piece of a run, a line's worth past the piece:
  // a buffer grown to fit a few bytes more would double, copying what it
  // held (both costing page faults).
  if (text.size() < piece_ + size) {
    text.clear();
    text.resize(piece_ + std::max(size, lineRoom));
  }
  if (size != 0)
    std::memcpy(text.data(), carry_.data(), size);
  carry_.clear();
  std::size_t scanned = 0; // bytes from 0 known to hold no line feed
  while (!atEnd_) {
    if (size == text.size())
      text.resize(2 * text.size()); // one line longer than a piece
    char *at = text.data() + size;
    const std::size_t got = source_.read(at, text.size() - size);
    if (got == 0) {
      atEnd_ = true;
      break;
    }
    if (const void *z = std::memchr(at, 0x1A, got)) {
      size += static_cast<std::size_t>(static_cast<const char *>(z) - at);
      atEnd_ = true;
      break;
    }
    size += got;
    if (size < piece_)
      continue;
    std::size_t end = size;
    while (end > scanned && text[end - 1] != '\n')
      --end;
    if (end > scanned) {
      carry_.assign(text.data() + end, text.data() + size);
      size = end;
      return true;
    }
    scanned = size;
  }
  return size != 0;
}

// What a piece does to the numbering: the numbers it hands out before its
// first "O" line, whether it has one, and the numbers after the last.
struct Count {
  bool restarts = false;
  std::uint64_t before = 0, after = 0;
  std::uint64_t lines = 0;
};

NSEQ_ALWAYS_INLINE void countLine(std::string_view line, Numbering &counter,
                                  Count &count, HeadNotes &notes) {
  ++count.lines;
  const std::size_t length = line.size();
  // The line as TextReader gives it only differs in its CR LF, which
  // matters to use() only when it is all there is.
  if (length == 2 && line[0] == '\r' && line[1] == '\n')
    line.remove_prefix(1);
  LineNote note;
  const Numbering::LineUse use = counter.use(line, note.head);
  note.length = static_cast<std::uint16_t>(length < 65536 ? length : 0);
  notes.push_back(note);
  switch (use) {
  case Numbering::LineUse::number:
    ++(count.restarts ? count.after : count.before);
    break;
  case Numbering::LineUse::restart:
    count.restarts = true;
    count.after = 0;
    break;
  case Numbering::LineUse::none:
    break;
  }
}

// What `text` does to the numbering, and what use() noted of its lines
// into `notes`.
Count countPiece(std::string_view text, Numbering &counter, HeadNotes &notes) {
  Count count;
  notes.clear();
  LineFeedCursor feeds(text);
  std::size_t line = 0; // where the next line begins
  const char *p = text.data();
  for (std::size_t lf; (lf = feeds.next()) != std::string_view::npos;
       line = lf + 1)
    countLine(std::string_view(p + line, lf + 1 - line), counter, count, notes);
  if (line < text.size())
    countLine(std::string_view(p + line, text.size() - line), counter, count,
              notes);
  return count;
}

struct Piece : PieceText {
  std::vector<char> out;
  std::size_t outSize = 0;
  Count count;
  bool counted = false;
  Numbering::State start{};
};

// Reads the bytes from `offset` to `end` of the source into `text` at
// `at`; false when they cannot all be read.
bool readRange(PositionalSource &source, std::uint64_t offset,
               std::uint64_t end, std::vector<char> &text, std::size_t at) {
  const std::size_t size = static_cast<std::size_t>(end - offset);
  if (text.size() < at + size)
    text.resize(at + size);
  std::size_t got;
  return source.readAt(offset, text.data() + at, size, got) && got == size;
}

} // namespace

bool readPieceAt(PositionalSource &source, std::uint64_t length,
                 std::uint64_t from, std::size_t piece, PieceText &into) {
  const std::uint64_t to = std::min<std::uint64_t>(length, from + piece);
  // One byte before, to see whether a line begins at `from`.
  const std::uint64_t before = from == 0 ? 0 : from - 1;
  // The read starts up to 63 bytes earlier still, at an offset that agrees
  // with the buffer's address in its low six bits: some processors copy
  // from the system's cache at a fraction of the speed when the two
  // disagree. The buffer is reserved first so that its address holds.
  constexpr std::uint64_t agree = 64;
  // With room for the end of the last line, so that it seldom grows.
  if (into.text.capacity() < piece + 2 * agree + lineRoom)
    into.text.reserve(piece + 2 * agree + lineRoom);
  const std::uint64_t address = static_cast<std::uint64_t>(
      reinterpret_cast<std::uintptr_t>(into.text.data()));
  const std::uint64_t lead = (before - address) % agree;
  const std::uint64_t first = lead <= before ? before - lead : before;
  if (!readRange(source, first, to, into.text, 0))
    return false;
  std::size_t size = static_cast<std::size_t>(to - first);
  std::size_t begin = 0;
  if (from != 0) {
    const std::size_t at = static_cast<std::size_t>(before - first);
    const void *lf = std::memchr(into.text.data() + at, '\n', size - at);
    begin = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) -
                                          into.text.data()) +
                     1
               : size; // no line begins here
  }
  // The last line goes on to its line feed, past `to`: read a little at
  // first (lines are short), more each time.
  std::uint64_t offset = to;
  std::size_t scanned = size;
  std::uint64_t step = 256;
  while (begin < size && into.text[size - 1] != '\n' && offset < length) {
    const std::uint64_t more = std::min<std::uint64_t>(length, offset + step);
    if (step < (std::uint64_t(1) << 20))
      step *= 2;
    if (!readRange(source, offset, more, into.text, size))
      return false;
    size += static_cast<std::size_t>(more - offset);
    offset = more;
    if (const void *lf =
            std::memchr(into.text.data() + scanned, '\n', size - scanned))
      size = static_cast<std::size_t>(static_cast<const char *>(lf) -
                                      into.text.data()) +
             1;
    scanned = size;
  }
  into.begin = begin;
  into.end = begin < size ? size : begin;
  into.offset = first;
  return true;
}

namespace {

// The first pass over a source read at offsets: workers read the pieces
// and list the labels of each; the worker that finishes the first piece
// not yet stored puts them into the table in the order of the text, up to
// the piece where a 0x1A byte ends it.
class SharedScan {
public:
  SharedScan(PositionalSource &source, std::uint64_t size, unsigned targets,
             LabelTableBuilder &labels, const Sharing &sharing)
      : source_(source), size_(size), targets_(targets), labels_(labels),
        workers_(sharing.workers), piece_(sharing.piece ? sharing.piece : 1),
        ring_(sharing.workers + 4) {}
  RunStatus run(TextFacts &facts);

private:
  struct Slot {
    Piece piece;
    LabelTable::Batch labels;
    bool ctrlZ = false; // the text ends in this piece, at ctrlZOffset
    std::uint64_t ctrlZOffset = 0;
    bool firstLineEnded = false, firstLineCrLf = false; // piece 0 only
  };
  using Ring = WorkRing<Slot>;
  void work();
  void scan(std::uint64_t n, Slot &slot);
  Ring::Consumed store(std::uint64_t first, std::uint64_t end);

  PositionalSource &source_;
  std::uint64_t size_;
  unsigned targets_;
  LabelTableBuilder &labels_;
  unsigned workers_;
  std::size_t piece_;
  TextFacts facts_;
  Ring ring_; // last: its threads use the members above until joined
};

void addToBatch(std::string_view label, void *batch) {
  static_cast<LabelTable::Batch *>(batch)->add(label);
}

void SharedScan::scan(std::uint64_t n, Slot &slot) {
  slot.labels.clear();
  slot.ctrlZ = false;
  Piece &piece = slot.piece;
  std::string_view text(piece.text.data() + piece.begin,
                        piece.end - piece.begin);
  if (const void *z = std::memchr(text.data(), 0x1A, text.size())) {
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const char *>(z) - text.data());
    slot.ctrlZ = true;
    slot.ctrlZOffset = piece.offset + piece.begin + at;
    text = text.substr(0, at);
  }
  if (n == 0) {
    const std::size_t lf = text.find('\n');
    slot.firstLineEnded = lf != std::string_view::npos;
    slot.firstLineCrLf = slot.firstLineEnded && lf > 0 && text[lf - 1] == '\r';
  }
  forEachLabel(text, targets_, addToBatch, &slot.labels);
}

// The labels of the scanned pieces [first, end) into the table, in order;
// a 0x1A byte ends the text and the run.
SharedScan::Ring::Consumed SharedScan::store(std::uint64_t first,
                                             std::uint64_t end) {
  for (std::uint64_t n = first; n < end; ++n) {
    const Slot &s = ring_.slot(n);
    labels_.add(s.labels);
    if (n == 0) {
      facts_.firstLineEnded = s.firstLineEnded;
      facts_.firstLineCrLf = s.firstLineCrLf;
    }
    if (s.ctrlZ) {
      facts_.endedAtCtrlZ = true;
      facts_.ctrlZOffset = s.ctrlZOffset;
      facts_.bytesAfterCtrlZ = s.ctrlZOffset + 1 < size_;
      facts_.textBytes = s.ctrlZOffset;
      return {RunStatus::ok, true}; // the rest is no text
    }
  }
  return {};
}

void SharedScan::work() {
  std::uint64_t n;
  while (ring_.claim(n, [](Slot &) {})) {
    Slot &s = ring_.slot(n);
    if (!readPieceAt(source_, size_, n * piece_, piece_, s.piece)) {
      ring_.fail(RunStatus::readFailed);
      return;
    }
    scan(n, s);
    ring_.finish(n, [this](std::uint64_t first, std::uint64_t end) {
      return store(first, end);
    });
  }
}

RunStatus SharedScan::run(TextFacts &facts) {
  facts_.textBytes = size_;
  ring_.supplyAll((size_ + piece_ - 1) / piece_);
  if (!ring_.start(workers_, [this] { work(); }))
    return collectLabels(source_, targets_, labels_, &facts); // alone
  const RunStatus status = ring_.join();
  facts = facts_;
  return status;
}

// The second pass shared out. Each worker claims a piece, counts what it
// does to the numbering, waits until the pieces before it are counted (its
// start is then known), numbers or strips it into its slot's buffer; the
// finished pieces are written out in order.
class SharedRun {
public:
  // Pieces read in turn by the calling thread.
  SharedRun(ByteSource &source, const LabelTable &labels, Operation op,
            const NumberingOptions &numbering, ByteOutput &output, bool crlf,
            const Sharing &sharing)
      : source_(source), reader_(source, sharing.piece), labels_(labels),
        op_(op), numbering_(numbering), output_(output), crlf_(crlf),
        workers_(sharing.workers), piece_(sharing.piece ? sharing.piece : 1),
        advancer_(labels, numbering), ring_(ringSize(sharing.workers)) {}
  // Pieces that each worker reads for itself, at their offsets.
  SharedRun(PositionalSource &source, std::uint64_t length,
            const LabelTable &labels, Operation op,
            const NumberingOptions &numbering, ByteOutput &output, bool crlf,
            const Sharing &sharing)
      : SharedRun(static_cast<ByteSource &>(source), labels, op, numbering,
                  output, crlf, sharing) {
    at_ = &source;
    length_ = length;
  }

  RunStatus run();
  RunStatus alone();
  const NumberingReport &report() const { return report_; }

private:
  // A worker's own rules, kept from piece to piece.
  struct Rules {
    Numbering counter, numbering;
    HeadNotes notes; // the counter's, of the piece in work
    Removal removal;
    std::vector<std::string_view> parts; // pieces written at once
  };
  using Ring = WorkRing<Piece>;

  RunStatus aloneFrom(Piece &piece);
  void work();
  bool waitForStart(std::uint64_t n, Piece &piece, Rules &rules);
  RunStatus format(Piece &piece, Rules &rules);
  Ring::Consumed write(std::uint64_t first, std::uint64_t end, Rules &rules);
  void readInTurn();
  // Under the ring's lock: the start of every piece whose forerunners are
  // counted.
  void propagate();

  ByteSource &source_;
  PieceReader reader_;
  PositionalSource *at_ = nullptr; // set: workers read their own pieces
  std::uint64_t length_ = 0;       // ... of a text this long
  const LabelTable &labels_;
  Operation op_;
  NumberingOptions numbering_;
  ByteOutput &output_;
  bool crlf_;
  unsigned workers_;
  std::size_t piece_;

  // Under the ring's lock:
  std::uint64_t started_ = 0; // every piece below knows its start
  Numbering advancer_;        // the state after the pieces below started_
  std::uint64_t lines_ = 0;   // the lines of the pieces below started_
  NumberingReport report_;

  // Room for the pieces in work, and some read ahead or waiting to be
  // written, so that one slow piece does not hold up the rest: as many
  // more as there are workers, from four to eight. With eight workers and
  // four more slots the workers waited for a slot two fifths of their time
  // and the output waited after most writes for the next piece in order;
  // with two or four workers more slots only put the outputs out of the
  // cache. Last: its threads use the members above until joined.
  static std::size_t ringSize(unsigned workers) {
    return std::size_t(workers) + std::clamp(workers, 4u, 8u);
  }
  Ring ring_;
};

void SharedRun::propagate() {
  while (started_ < ring_.claimed() && ring_.slot(started_).counted) {
    Piece &piece = ring_.slot(started_);
    piece.start = advancer_.state();
    piece.start.lines = lines_;
    lines_ += piece.count.lines;
    if (piece.count.restarts) {
      advancer_.restart();
      advancer_.skip(piece.count.after);
    } else {
      advancer_.skip(piece.count.before);
    }
    ++started_;
    ring_.notifyWaiting();
  }
}

// Counts piece `n`, then waits until the pieces before it are counted and
// sets the numbering to the state they leave; false once the run stopped.
bool SharedRun::waitForStart(std::uint64_t n, Piece &piece, Rules &rules) {
  const Count count =
      countPiece(std::string_view(piece.text.data() + piece.begin,
                                  piece.end - piece.begin),
                 rules.counter, rules.notes);
  std::unique_lock<std::mutex> lock = ring_.lock();
  piece.count = count;
  piece.counted = true;
  propagate();
  if (!ring_.waitUntil(lock, [&] { return n < started_; }))
    return false;
  rules.numbering.setState(piece.start);
  return true;
}

RunStatus SharedRun::format(Piece &piece, Rules &rules) {
  // Read and written in place: the piece's text is folded where it lies,
  // and its output buffer is kept from piece to piece.
  // Room for a short number before every short line, so that the buffer
  // seldom grows (growing it touches more memory than it needs).
  // The same room for every piece of the run (one up to a line's worth
  // longer than a piece included: a piece ends where its last line does),
  // and never grown in place: what the buffer held is not wanted. Sized by
  // each piece's own length, the buffers grew again and again, a few KiB at
  // a time, each time zeroed anew.
  const std::size_t room =
      std::max(piece.end - piece.begin, piece_ + lineRoom) / 4 * 5 + lineRoom;
  if (piece.out.size() < room) {
    piece.out.clear();
    piece.out.resize(room);
  }
  TextReader reader(piece.text, piece.begin, piece.end);
  TextWriter writer(piece.out, crlf_);
  const RunStatus status =
      op_ == Operation::add
          ? applyRule(reader, rules.numbering, writer, &rules.notes)
          : applyRule(reader, rules.removal, writer);
  piece.outSize = writer.used();
  if (op_ == Operation::add) {
    const std::unique_lock<std::mutex> lock = ring_.lock();
    report_.merge(rules.numbering.report());
  }
  return status;
}

// The finished pieces [first, end) to the output, in one write where the
// output takes one.
SharedRun::Ring::Consumed SharedRun::write(std::uint64_t first,
                                           std::uint64_t end, Rules &rules) {
  for (std::uint64_t n = first; n < end; ++n) {
    const Piece &ready = ring_.slot(n);
    rules.parts[n - first] = std::string_view(ready.out.data(), ready.outSize);
  }
  const bool ok = output_.writeParts(rules.parts.data(),
                                     static_cast<std::size_t>(end - first));
  return {ok ? RunStatus::ok : RunStatus::writeFailed, false};
}

void SharedRun::work() {
  Rules rules{Numbering(labels_, numbering_), Numbering(labels_, numbering_),
              HeadNotes(), Removal(labels_, numbering_.rules),
              std::vector<std::string_view>(ring_.size())};
  const bool add = op_ == Operation::add;
  // A worker that reads its own pieces reads them into a buffer of its own,
  // lent to the slot until the piece is formatted: it stays in the
  // processor's cache. Only the output waits in the slot to be written.
  std::vector<char> own;
  std::uint64_t n;
  while (ring_.claim(n, [](Piece &piece) { piece.counted = false; })) {
    Piece &piece = ring_.slot(n);
    if (at_) {
      piece.text.swap(own);
      if (!readPieceAt(*at_, length_, n * piece_, piece_, piece)) {
        ring_.fail(RunStatus::readFailed);
        return;
      }
    }
    if (add && !waitForStart(n, piece, rules))
      return;
    const RunStatus status = format(piece, rules);
    if (at_)
      piece.text.swap(own);
    if (status != RunStatus::ok) {
      ring_.fail(status);
      return;
    }
    ring_.finish(n, [&](std::uint64_t first, std::uint64_t end) {
      return write(first, end, rules);
    });
  }
}

// The pieces read in turn, for the workers to claim.
void SharedRun::readInTurn() {
  while (ring_.waitForRoom()) {
    Piece &piece = ring_.nextToSupply();
    const bool more = reader_.next(piece.text, piece.end);
    piece.begin = 0;
    ring_.supplied(more);
    if (!more)
      return;
  }
}

// The calling thread alone, over the whole source.
RunStatus SharedRun::alone() {
  TextWriter writer(output_, crlf_);
  if (op_ == Operation::add) {
    Numbering numbering(labels_, numbering_);
    const RunStatus status = applyRule(source_, numbering, writer);
    report_.merge(numbering.report());
    return status;
  }
  Removal removal(labels_, numbering_.rules);
  return applyRule(source_, removal, writer);
}

// The calling thread alone, from the piece read in turn first.
RunStatus SharedRun::aloneFrom(Piece &piece) {
  TextWriter writer(output_, crlf_);
  Numbering numbering(labels_, numbering_);
  Removal removal(labels_, numbering_.rules);
  const bool add = op_ == Operation::add;
  do {
    TextReader reader(piece.text, 0, piece.end);
    RunStatus status = add ? applyRule(reader, numbering, writer)
                           : applyRule(reader, removal, writer);
    if (add)
      report_.merge(numbering.report());
    if (status != RunStatus::ok)
      return status;
  } while (reader_.next(piece.text, piece.end));
  return reader_.failed() ? RunStatus::readFailed : RunStatus::ok;
}

RunStatus SharedRun::run() {
  if (at_) {
    if (length_ <= piece_ || workers_ == 0)
      return alone();
    ring_.supplyAll((length_ + piece_ - 1) / piece_);
    if (!ring_.start(workers_, [this] { work(); }))
      return alone();
  } else {
    Piece &first = ring_.nextToSupply();
    if (!reader_.next(first.text, first.end))
      return reader_.failed() ? RunStatus::readFailed : RunStatus::ok;
    if (reader_.atEnd() || workers_ == 0 ||
        !ring_.start(workers_, [this] { work(); }))
      return aloneFrom(first);
    ring_.supplied(true);
    ring_.guarded([this] { readInTurn(); });
  }
  const RunStatus status = ring_.join();
  report_.merge(advancer_.report());
  if (status != RunStatus::ok)
    return status;
  return reader_.failed() ? RunStatus::readFailed : RunStatus::ok;
}

} // namespace

RunStatus secondPassShared(ByteSource &source, const LabelTable &labels,
                           Operation op, const NumberingOptions &numbering,
                           ByteOutput &output, bool crlf,
                           const Sharing &sharing, NumberingReport *report) {
  try {
    SharedRun run(source, labels, op, numbering, output, crlf, sharing);
    const RunStatus status = sharing.workers == 0 ? run.alone() : run.run();
    if (report)
      *report = run.report();
    return status;
  } catch (const std::bad_alloc &) {
    return RunStatus::noMemory;
  }
}

RunStatus collectLabelsShared(PositionalSource &source, std::uint64_t size,
                              unsigned targets, LabelTableBuilder &labels,
                              TextFacts &facts, const Sharing &sharing) {
  if (size <= sharing.piece || sharing.workers == 0)
    return collectLabels(source, targets, labels, &facts);
  try {
    SharedScan scan(source, size, targets, labels, sharing);
    return scan.run(facts);
  } catch (const std::bad_alloc &) {
    return RunStatus::noMemory;
  }
}

RunStatus secondPassShared(PositionalSource &source, std::uint64_t length,
                           const LabelTable &labels, Operation op,
                           const NumberingOptions &numbering,
                           ByteOutput &output, bool crlf,
                           const Sharing &sharing, NumberingReport *report) {
  try {
    SharedRun run(source, length, labels, op, numbering, output, crlf, sharing);
    const RunStatus status = run.run();
    if (report)
      *report = run.report();
    return status;
  } catch (const std::bad_alloc &) {
    return RunStatus::noMemory;
  }
}

} // namespace nseq
