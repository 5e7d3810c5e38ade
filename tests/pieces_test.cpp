// Both passes shared out among threads must give the bytes of a run in
// one thread, whatever the cut of the text into pieces: pieces of one byte
// (every line a piece of its own, and lines longer than a piece), small
// ones, and the usual size; with every numbering option; over the shared
// cases, generated programs and the real programs. Also: failures end the
// run with the right status, and skipping numbers agrees with handing
// them out one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interface/run/pieces.h"
#include "interface/run/run.h"
#include "tests/support/case_tables.h"
#include "tests/support/test_files.h"

using namespace nseq;

namespace {

struct Variant {
  const char *name;
  Operation op;
  NumberingOptions numbering;
  unsigned targets;
};

std::vector<Variant> variants() {
  std::vector<Variant> all;
  all.push_back({"del", Operation::del, {}, targetGoto});
  all.push_back({"del, all targets", Operation::del, {}, targetAll});
  all.push_back({"add", Operation::add, {}, targetGoto});
  NumberingOptions o;
  o.start = INT_MIN;
  all.push_back({"add from INT_MIN", Operation::add, o, targetGoto});
  o = {};
  o.start = INT_MAX;
  all.push_back({"add from INT_MAX", Operation::add, o, targetGoto});
  o = {};
  o.start = o.step = 10;
  o.width = 5;
  all.push_back({"step 10, width 5", Operation::add, o, targetAll});
  o = {};
  o.start = o.step = 3;
  o.max = 20;
  all.push_back({"step 3, max 20", Operation::add, o, targetGoto});
  o = {};
  o.max = 6; // the labels of the generated programs fill most of 1..6
  all.push_back({"max 6", Operation::add, o, targetAll});
  o = {};
  o.onlyNumbered = true;
  all.push_back({"only numbered", Operation::add, o, targetGoto});
  o = {};
  o.step = 1000000000000000000;
  o.start = 4;
  all.push_back({"step near the top", Operation::add, o, targetGoto});
  // The machine rules, with the options the tool gives them.
  o = {};
  o.rules = RuleSet::machine;
  all.push_back({"del, machine rules", Operation::del, o, targetAll});
  all.push_back({"add, machine rules", Operation::add, o, targetAll});
  o.start = o.step = 10;
  o.restart = 10;
  o.max = 60;
  all.push_back({"machine rules, restart at start, max 60", Operation::add, o,
                 targetGoto});
  o = {};
  o.rules = RuleSet::machine;
  o.keepNumbered = true;
  o.start = 3;
  o.restart = 3;
  all.push_back({"machine rules, keep numbered", Operation::add, o, targetAll});
  o.keepNumbered = false;
  o.onlyNumbered = true;
  all.push_back(
      {"machine rules, only numbered", Operation::add, o, targetGoto});
  return all;
}

// Pieces read in turn, or by each worker at its offset (`positional`).
std::string run(std::string_view text, const Variant &v, bool crlf,
                const Sharing &sharing, bool positional = false,
                NumberingReport *report = nullptr) {
  LabelTableBuilder builder;
  MemorySource first(text);
  TextFacts facts;
  if (positional) {
    // The first pass shared out as well; its facts must be the same.
    TextFacts alone;
    LabelTableBuilder unused;
    MemorySource again(text);
    EXPECT_EQ(collectLabels(again, v.targets, unused, &alone), RunStatus::ok);
    EXPECT_EQ(collectLabelsShared(first, text.size(), v.targets, builder, facts,
                                  sharing),
              RunStatus::ok);
    EXPECT_EQ(facts.firstLineEnded, alone.firstLineEnded);
    EXPECT_EQ(facts.firstLineCrLf, alone.firstLineCrLf);
    EXPECT_EQ(facts.endedAtCtrlZ, alone.endedAtCtrlZ);
    EXPECT_EQ(facts.ctrlZOffset, alone.ctrlZOffset);
    EXPECT_EQ(facts.bytesAfterCtrlZ, alone.bytesAfterCtrlZ);
    EXPECT_EQ(facts.textBytes, alone.textBytes);
    EXPECT_EQ(builder.slots(), unused.slots());
  } else {
    EXPECT_EQ(collectLabels(first, v.targets, builder, &facts), RunStatus::ok);
  }
  const LabelTable labels = builder.finish();
  std::string out;
  StringOutput output(out);
  MemorySource second(text);
  EXPECT_EQ(positional
                ? secondPassShared(second, facts.textBytes, labels, v.op,
                                   v.numbering, output, crlf, sharing, report)
                : secondPassShared(second, labels, v.op, v.numbering, output,
                                   crlf, sharing, report),
            RunStatus::ok);
  return out;
}

// Compares every way of sharing the text out with the pass in one thread.
void expectSameInPieces(const std::string &name, const std::string &text,
                        const std::vector<Sharing> &sharings) {
  for (const Variant &v : variants())
    for (bool crlf : {true, false}) {
      NumberingReport aloneReport;
      const std::string alone =
          run(text, v, crlf, Sharing{0, 1 << 18}, false, &aloneReport);
      for (const Sharing &s : sharings)
        for (bool positional : {false, true}) {
          NumberingReport report;
          ASSERT_EQ(run(text, v, crlf, s, positional, &report), alone)
              << name << ", " << v.name << (crlf ? ", CR LF" : ", LF") << ", "
              << s.workers << " workers, pieces of " << s.piece
              << (positional ? ", read at their offsets" : ", read in turn");
          // A wrap is seen on the same line, however the text is cut.
          ASSERT_EQ(report.wrapped, aloneReport.wrapped) << name << v.name;
          ASSERT_EQ(report.wrapLine, aloneReport.wrapLine) << name << v.name;
          ASSERT_EQ(report.rangeExhausted, aloneReport.rangeExhausted)
              << name << v.name;
        }
    }
}

const std::vector<Sharing> smallPieces = {
    {1, 1}, {2, 1}, {3, 7}, {4, 64}, {2, 4096}};

TEST(Pieces, SameBytesOverTheSharedCases) {
  std::string all;
  for (const auto &c : nseq_test::programCases()) {
    expectSameInPieces(c.name, c.in, smallPieces);
    all += c.in;
    if (HasFatalFailure())
      return;
  }
  // All of them as one program: the O lines, labels and numbers of one
  // case then carry into the next across the cuts.
  expectSameInPieces("all cases", all, smallPieces);
  expectSameInPieces("all cases, CR LF", nseq_test::withCrLf(all), smallPieces);
}

TEST(Pieces, SameBytesOverGeneratedPrograms) {
  const char *words[] = {
      "N5 ",       "N05",    "N6",
      "N",         "NN",     "N 5",
      "/N5 ",      "/",      "O1",
      "%",         "GOTO5",  "GOTO 05",
      "GOTO6",     "GOTO#1", "M97 P5",
      "G71 P2 Q4", "X1",     " ",
      "N1",        "N2",     "N3",
      "N4",        "GOTO1",  "GOTO3",
      "  N5 ",     "n06 ",   "\tN6",
      "/2 N5 ",    "/3N6",   ":0097",
      "<P1.NC>",   "$H%",    ";$P=",
      "//C",       "NLOOP ", "N2570 NEND:",
      "o100 sub",  "\t",     "\r",
      "\r\n",      "\x1A",   std::string_view("\0", 1).data()};
  std::mt19937 random(31337);
  std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
  std::uniform_int_distribution<int> count(0, 4), lines(1, 40);
  for (int program = 0; program < 120; ++program) {
    std::string text;
    for (int l = lines(random); l > 0; --l) {
      for (int w = count(random); w > 0; --w) {
        std::size_t i = word(random);
        text.append(words[i],
                    i + 1 == std::size(words) ? 1 : std::strlen(words[i]));
      }
      if (random() % 8 != 0)
        text += '\n';
    }
    expectSameInPieces("generated:\n" + text, text, {{1, 1}, {3, 5}, {2, 32}});
    if (HasFatalFailure())
      return;
  }
}

// The count notes each line's length for the numbering of its piece, but
// not of a line of 64 KiB or more: the numbering then finds the line feeds
// itself, from that line on, and takes the notes again after it.
TEST(Pieces, SameBytesAroundLinesTooLongToNote) {
  const std::string comment(70000, 'A');
  for (const std::string &end : {std::string("\n"), std::string("\r\n")}) {
    std::string text;
    for (const std::string &line :
         {std::string("N1 G01 X1"), "N2 (" + comment + ")", std::string("N3"),
          std::string(), "G01 X" + comment, std::string("N4 GOTO1"),
          std::string("(") + comment + ")", std::string("X2")})
      text += line + end;
    text += "N5 M30"; // no line end
    expectSameInPieces(end == "\n" ? "long lines" : "long lines, CR LF", text,
                       {{3, 4096}, {2, 1 << 16}});
    if (HasFatalFailure())
      return;
  }
}

TEST(Pieces, SameBytesOverTheRealPrograms) {
  const auto files = nseq_test::corpusFiles();
  if (files.empty())
    GTEST_SKIP() << "no corpus at " << nseq_test::corpusDir();
  for (const auto &file : files) {
    expectSameInPieces(file.filename().string(), nseq_test::slurp(file),
                       {{3, 100}, {4, 1 << 12}, {2, 1 << 18}});
    if (HasFatalFailure())
      return;
  }
}

// Fails once `limit` bytes have been read or written; read at an offset,
// it fails at or past `limit`.
class FailingSource : public PositionalSource {
public:
  FailingSource(std::string_view text, std::size_t limit)
      : text_(text), limit_(limit) {}
  std::size_t read(char *buffer, std::size_t capacity) override {
    std::size_t size = std::min({capacity, text_.size(), limit_ - done_});
    if (size == 0) {
      failed_ = !text_.empty();
      return 0;
    }
    std::memcpy(buffer, text_.data(), size);
    text_.remove_prefix(size);
    done_ += size;
    return size;
  }
  bool failed() const override { return failed_; }
  bool readAt(std::uint64_t offset, char *buffer, std::size_t size,
              std::size_t &got) override {
    got = 0;
    if (offset + size > limit_)
      return false;
    got = std::min<std::uint64_t>(size, all_.size() - offset);
    std::memcpy(buffer, all_.data() + offset, got);
    return true;
  }

private:
  std::string_view text_;
  std::string_view all_ = text_;
  std::size_t limit_, done_ = 0;
  bool failed_ = false;
};

class FailingOutput : public ByteOutput {
public:
  explicit FailingOutput(std::size_t limit) : limit_(limit) {}
  bool write(const char *, std::size_t size) override {
    if (size > limit_)
      return false;
    limit_ -= size;
    return true;
  }

private:
  std::size_t limit_;
};

TEST(Pieces, FailuresEndTheRun) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "N" + std::to_string(i) + " G01 X1.5\n" +
            (i % 100 == 0 ? "GOTO" + std::to_string(i) + "\n" : "");
  LabelTableBuilder builder;
  MemorySource first(text);
  ASSERT_EQ(collectLabels(first, targetGoto, builder), RunStatus::ok);
  const LabelTable labels = builder.finish();
  for (Operation op : {Operation::add, Operation::del})
    for (Sharing sharing : {Sharing{0, 1 << 18}, Sharing{3, 4096}})
      for (std::size_t limit : {0, 1, 5000, 100000}) {
        FailingSource source(text, limit);
        std::string out;
        StringOutput output(out);
        EXPECT_EQ(
            secondPassShared(source, labels, op, {}, output, true, sharing),
            RunStatus::readFailed)
            << sharing.workers << " workers, read fails at " << limit;
        FailingSource at(text, limit);
        EXPECT_EQ(secondPassShared(at, text.size(), labels, op, {}, output,
                                   true, sharing),
                  RunStatus::readFailed)
            << sharing.workers << " workers, read at offsets fails at "
            << limit;
        FailingSource firstAt(text, limit);
        LabelTableBuilder more;
        TextFacts facts;
        EXPECT_EQ(collectLabelsShared(firstAt, text.size(), targetGoto, more,
                                      facts, sharing),
                  RunStatus::readFailed)
            << sharing.workers << " workers, first pass fails at " << limit;
        MemorySource whole(text);
        FailingOutput full(limit);
        EXPECT_EQ(secondPassShared(whole, labels, op, {}, full, true, sharing),
                  RunStatus::writeFailed)
            << sharing.workers << " workers, write fails at " << limit;
        MemorySource again(text);
        FailingOutput fullToo(limit);
        EXPECT_EQ(secondPassShared(again, text.size(), labels, op, {}, fullToo,
                                   true, sharing),
                  RunStatus::writeFailed)
            << sharing.workers << " workers reading at offsets, write fails at "
            << limit;
      }
}

// Numbers skipped in one go leave the state that handing them out one by
// one leaves, around labels, the limit and the top of the range.
TEST(Pieces, SkippingNumbersAgreesWithHandingThemOut) {
  LabelTableBuilder builder;
  for (const char *label : {"0", "3", "4", "5", "9", "10", "11", "12", "20",
                            "0100", "9223372036854775807"})
    builder.add(label);
  const LabelTable labels = builder.finish();
  struct Case {
    std::int64_t start, step, max;
  };
  const Case cases[] = {
      {1, 1, INT64_MAX},
      {-7, 1, INT64_MAX},
      {INT_MIN, 3, INT64_MAX},
      {2, 2, 12},
      {1, 1, 12}, // 1..12 holds labels: wraps, then goes on above
      {3, 1, 5},  // 3..5 all labels: numbering goes on above
      {INT64_MAX - 10, 4, INT64_MAX},
      {1, 1000000000000000000, INT64_MAX}};
  for (const Case &c : cases)
    for (std::uint64_t count : {0, 1, 2, 5, 17, 100}) {
      NumberingOptions options;
      options.start = c.start;
      options.step = c.step;
      options.max = c.max;
      Numbering oneByOne(labels, options), atOnce(labels, options);
      std::string out;
      StringOutput output(out);
      TextWriter writer(output, false);
      for (std::uint64_t i = 0; i < count; ++i)
        oneByOne.applyTo("X\n", writer);
      atOnce.skip(count);
      EXPECT_EQ(atOnce.state().num, oneByOne.state().num)
          << "start " << c.start << ", step " << c.step << ", max " << c.max
          << ", " << count << " numbers";
      EXPECT_EQ(atOnce.state().rangeFull, oneByOne.state().rangeFull);
    }
}

} // namespace
