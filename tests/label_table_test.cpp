// The fast paths of the core against the plain ones: the label table's
// flat storage and value filter (filled label by label and in batches)
// against a reference set, the first pass's
// block scan for GOTO against the per-line scan under every buffer split,
// and putPart against put in the CR LF writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/labels.h"
#include "tests/support/case_tables.h"
#include "tests/support/tables.h"
#include "tests/support/test_files.h"

using namespace nseq;

// The keep check compares numbers as a control does; the empty label
// (a computed jump) keeps only an "N" without digits, and no "N0".
TEST(LabelTable, KeepCheckComparesValues) {
  LabelTableBuilder fill;
  fill.add("0100");
  fill.add(std::string(30, '9'));
  LabelTable table = nseq_test::tableOf(fill);
  EXPECT_TRUE(table.keepsNumber("100"));
  EXPECT_TRUE(table.keepsNumber("0100"));
  EXPECT_TRUE(table.keepsNumber("000000000000000000000000100"));
  EXPECT_FALSE(table.keepsNumber("1000"));
  EXPECT_FALSE(table.keepsNumber("10"));
  EXPECT_TRUE(table.keepsNumber("00" + std::string(30, '9')));
  EXPECT_FALSE(table.keepsNumber(std::string(29, '9')));
  EXPECT_FALSE(table.keepsNumber(""));
  EXPECT_FALSE(table.keepsNumber("0"));
  fill.add("");
  table = nseq_test::tableOf(fill);
  EXPECT_TRUE(table.keepsNumber(""));
  EXPECT_FALSE(table.keepsNumber("0"));
  EXPECT_FALSE(table.keepsNumber("000"));
  fill.add("00");
  table = fill.finish();
  EXPECT_TRUE(table.keepsNumber("0"));
  EXPECT_TRUE(table.keepsNumber(std::string(40, '0')));
}

namespace {

// The value of a digit text the slow way, or -1 when it has none in 64 bits.
std::int64_t referenceValue(const std::string &digits) {
  std::size_t p = digits.find_first_not_of('0');
  if (p == std::string::npos)
    return 0;
  std::string rest = digits.substr(p);
  if (rest.size() > 19 || (rest.size() == 19 && rest > "9223372036854775807"))
    return -1;
  return std::stoll(rest);
}

// A non-empty digit text without its leading zeros: the number it names.
std::string significant(const std::string &digits) {
  std::size_t p = digits.find_first_not_of('0');
  return p == std::string::npos ? "0" : digits.substr(p);
}

} // namespace

// Labels in climbing order (the common case, stored by appending), with
// repeats, other lengths of one value, and a few that come late and low.
TEST(LabelTable, ClimbingLabelsWithRepeatsAndLateLowOnes) {
  LabelTableBuilder fill;
  std::set<std::string> texts;
  auto add = [&](const std::string &text) {
    fill.add(text);
    texts.insert(text);
  };
  for (int i = 0; i < 5000; i += 3) {
    add(std::to_string(i));
    if (i % 7 == 0)
      add(std::to_string(i)); // a repeat
    if (i % 11 == 0)
      add("0" + std::to_string(i)); // the same value, one digit longer
    if (i % 997 == 0)
      add(std::to_string(i / 2)); // late and low
    if (i % 1500 == 0) {          // a table finished in between
      EXPECT_TRUE(nseq_test::tableOf(fill).isLabelNum(i));
    }
  }
  const LabelTable table = fill.finish();
  for (int v = 0; v < 5100; ++v) {
    const std::string text = std::to_string(v);
    EXPECT_EQ(table.isLabelStr(text), texts.count(text) != 0) << text;
    EXPECT_EQ(table.isLabelStr("0" + text), texts.count("0" + text) != 0)
        << "0" << text;
    EXPECT_EQ(table.isLabelNum(v),
              texts.count(text) != 0 || texts.count("0" + text) != 0)
        << v;
  }
}

TEST(LabelTable, AgreesWithAReferenceSet) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 40; ++round) {
    LabelTableBuilder tableFill;
    // The same labels stored in batches of any size, as the threads of
    // the first pass gather them.
    LabelTableBuilder batchedFill;
    LabelTable::Batch batch;
    std::set<std::string> texts;
    std::set<std::int64_t> values;
    std::set<std::string> numbers; // what the keep check compares
    const int count = round < 20 ? round * 3 : 2000 + round * 50;
    std::size_t added = 0;
    auto addBoth = [&](const std::string &text) {
      tableFill.add(text);
      batch.add(text);
      if (random() % 7 == 0) {
        batchedFill.add(batch);
        batch.clear();
      }
      ++added;
      texts.insert(text);
      if (!text.empty())
        numbers.insert(significant(text));
      if (referenceValue(text) >= 0)
        values.insert(referenceValue(text));
    };
    std::vector<std::string> asked;
    for (int i = 0; i < count; ++i) {
      std::string text;
      switch (random() % 6) {
      case 0: // leading zeros
        text = std::string(random() % 4, '0') + std::to_string(random() % 500);
        break;
      case 1: // values a power of two apart collide in a small filter
        text = std::to_string((std::uint64_t(1) << (12 + random() % 40)) +
                              random() % 3);
        break;
      case 2: // long texts, with and without a value in 64 bits
        text = std::string(60 + random() % 10, '0') +
               std::to_string(random() % 99);
        break;
      case 3:
        text = std::string(19 + random() % 30, '9');
        break;
      case 4:
        text = "";
        break;
      default:
        text = std::to_string(random() % 100000000);
      }
      if (random() % 3)
        addBoth(text);
      asked.push_back(text);
    }
    for (std::int64_t v : {0, 1, 9, 10, 99, 100, 4096, 4097})
      asked.push_back(std::to_string(v));
    asked.push_back("9223372036854775807");
    asked.push_back("9223372036854775808");
    asked.push_back("12a");
    // Other spellings of the same numbers.
    for (std::size_t i = 0, n = asked.size(); i < n; ++i)
      if (i % 3 == 0 && !asked[i].empty())
        asked.push_back(std::string(1 + i % 25, '0') + asked[i]);
    batchedFill.add(batch);
    const LabelTable table = tableFill.finish();
    const LabelTable batched = batchedFill.finish();
    EXPECT_EQ(batched.slots(), added);
    for (const std::string &text : asked) {
      EXPECT_EQ(table.isLabelStr(text), texts.count(text) != 0)
          << "round " << round << " text " << text;
      EXPECT_EQ(batched.isLabelStr(text), texts.count(text) != 0)
          << "round " << round << " text " << text << ", batched";
      if (text.find_first_not_of("0123456789") == std::string::npos) {
        const bool kept = text.empty() ? texts.count(text) != 0
                                       : numbers.count(significant(text)) != 0;
        EXPECT_EQ(table.keepsNumber(text), kept)
            << "round " << round << " number " << text;
        EXPECT_EQ(batched.keepsNumber(text), kept)
            << "round " << round << " number " << text << ", batched";
      }
      std::int64_t value = referenceValue(text);
      if (value >= 0) {
        EXPECT_EQ(table.isLabelNum(value), values.count(value) != 0)
            << "round " << round << " value " << value;
        EXPECT_EQ(batched.isLabelNum(value), values.count(value) != 0)
            << "round " << round << " value " << value << ", batched";
        if (value < INT64_MAX) {
          EXPECT_EQ(table.isLabelNum(value + 1), values.count(value + 1) != 0);
        }
      }
    }
    EXPECT_FALSE(table.isLabelNum(-1));
    EXPECT_FALSE(table.isLabelNum(INT64_MIN));
    EXPECT_EQ(table.slots(), added);
    EXPECT_EQ(table.any(), added != 0);
    const LabelTable empty = tableFill.finish(); // the builder starts again
    EXPECT_FALSE(empty.any());
    EXPECT_FALSE(empty.isLabelStr(""));
    EXPECT_FALSE(empty.isLabelNum(0));
  }
}

TEST(LabelTable, TextsOfOneValueAreKeptApart) {
  LabelTableBuilder fill;
  fill.add("0100");
  fill.add("");
  fill.add(std::string(70, '0') + "7");
  const LabelTable table = fill.finish();
  EXPECT_TRUE(table.isLabelStr("0100"));
  EXPECT_FALSE(table.isLabelStr("100"));
  EXPECT_FALSE(table.isLabelStr("00100"));
  EXPECT_TRUE(table.isLabelNum(100));
  EXPECT_TRUE(table.isLabelStr(""));
  EXPECT_FALSE(table.isLabelStr("0"));
  EXPECT_TRUE(table.isLabelNum(0));
  EXPECT_TRUE(table.isLabelStr(std::string(70, '0') + "7"));
  EXPECT_FALSE(table.isLabelStr(std::string(69, '0') + "7"));
  EXPECT_FALSE(table.isLabelStr("7"));
  EXPECT_TRUE(table.isLabelNum(7));
  EXPECT_EQ(table.slots(), 3u);
}

namespace {

// Hands out a text in pieces of the given sizes, in turn.
class PieceSource : public ByteSource {
public:
  PieceSource(std::string_view bytes, std::vector<std::size_t> pieces)
      : bytes_(bytes), pieces_(std::move(pieces)) {}
  std::size_t read(char *buffer, std::size_t capacity) override {
    std::size_t n =
        std::min({capacity, pieces_[turn_++ % pieces_.size()], bytes_.size()});
    std::copy(bytes_.begin(), bytes_.begin() + n, buffer);
    bytes_.remove_prefix(n);
    return n;
  }
  bool failed() const override { return false; }

private:
  std::string_view bytes_;
  std::vector<std::size_t> pieces_;
  std::size_t turn_ = 0;
};

// The labels and facts of the per-line scan, which every word but GOTO
// alone still takes: GOTO plus a word no line holds gives the same labels.
struct Scan {
  std::set<std::string> texts;
  std::size_t slots;
  TextFacts facts;
  bool operator==(const Scan &o) const {
    return texts == o.texts && slots == o.slots &&
           facts.firstLineEnded == o.facts.firstLineEnded &&
           facts.firstLineCrLf == o.facts.firstLineCrLf &&
           facts.endedAtCtrlZ == o.facts.endedAtCtrlZ &&
           facts.ctrlZOffset == o.facts.ctrlZOffset &&
           facts.bytesAfterCtrlZ == o.facts.bytesAfterCtrlZ;
  }
};

Scan scan(const std::string &text, unsigned targets,
          std::vector<std::size_t> pieces,
          const std::vector<std::string> &candidates) {
  LabelTableBuilder fill;
  PieceSource source(text, std::move(pieces));
  Scan result{};
  EXPECT_EQ(collectLabels(source, targets, fill, &result.facts), RunStatus::ok);
  const LabelTable labels = fill.finish();
  for (const std::string &c : candidates)
    if (labels.isLabelStr(c))
      result.texts.insert(c);
  result.slots = labels.slots();
  return result;
}

std::vector<std::string> corpusTexts() {
  std::vector<std::string> texts;
  for (const auto &file : nseq_test::corpusFiles())
    texts.push_back(nseq_test::slurp(file));
  return texts;
}

} // namespace

TEST(FirstPass, BlockScanForGotoMatchesTheLineScan) {
  std::vector<std::string> texts = corpusTexts();
  for (const auto &c : nseq_test::programCases()) {
    texts.push_back(c.in);
    texts.push_back(nseq_test::withCrLf(c.in));
  }
  const std::vector<std::string> edges = {
      "GOTO1",
      "GOTO1\n",
      "\nGOTO 2",
      "GOTO3 GOTO4\nGOTO5\r\nGOTO6\rGOTO7\n",
      "GOTGOTO8\nGOTO\nGOTO#1\nXGOTO9",
      "A\r\n\x1AGOTO1\n",
      "GOTO1\x1A\x1A",
      "\r\nGOTO12",
      std::string(300, 'T') + "GOTO13\n" + std::string(5, 'G'),
      "GO\nTO14\nGOT\nO15\n",
      std::string("GOTO1\0GOTO2\n", 12)};
  texts.insert(texts.end(), edges.begin(), edges.end());
  std::vector<std::string> candidates = {""};
  for (int i = 0; i < 1000; ++i)
    candidates.push_back(std::to_string(i));
  for (const char *t : {"0100", "0001", "01", "00"})
    candidates.push_back(t);
  const unsigned lineScan = targetGoto | targetM96; // no line holds "M96"
  for (const std::string &text : texts) {
    if (text.find("M96") != std::string::npos)
      continue;
    Scan expected = scan(text, lineScan, {1 << 20}, candidates);
    for (const std::vector<std::size_t> &pieces :
         std::vector<std::vector<std::size_t>>{
             {1 << 20}, {1}, {2, 3}, {5}, {4093, 1, 7}, {64}}) {
      EXPECT_TRUE(scan(text, targetGoto, pieces, candidates) == expected)
          << "pieces " << pieces[0] << " text " << text.substr(0, 60);
    }
  }
}

TEST(TextWriter, PutPartWritesWhatPutWrites) {
  const std::vector<std::string> parts = {"N12 ", "G01 X1\n", " \n", "/",
                                          "",     "\n",       "M30", "N1 \n"};
  for (bool crlf : {true, false})
    for (std::size_t capacity : {1, 2, 3, 5, 64}) {
      std::string viaPut, viaPart;
      StringOutput a(viaPut), b(viaPart);
      TextWriter putWriter(a, crlf, capacity), partWriter(b, crlf, capacity);
      for (int round = 0; round < 3; ++round)
        for (const std::string &part : parts) {
          putWriter.put(part);
          partWriter.putPart(part);
        }
      ASSERT_TRUE(putWriter.flush());
      ASSERT_TRUE(partWriter.flush());
      EXPECT_EQ(viaPart, viaPut) << crlf << " " << capacity;
    }
}

// Batches in climbing order, as the pieces of a program give them, with
// repeats across batches, other spellings of a value, and single labels
// stored between batches (before the table is first asked).
TEST(LabelTable, ClimbingBatchesAndSingleLabelsBetween) {
  for (bool singles : {false, true}) {
    SCOPED_TRACE(singles ? "with single labels" : "batches alone");
    LabelTableBuilder singleFill, batchedFill;
    LabelTable::Batch batch;
    std::vector<std::string> stored;
    for (int piece = 0; piece < 200; ++piece) {
      for (int i = 0; i < 40; ++i) {
        const int value = piece * 100 + i * 2;
        std::string text = std::to_string(value);
        if (i == 0 && piece > 0) // the batch before ends with this value
          text = "00" + std::to_string((piece - 1) * 100 + 39 * 2);
        if (i % 11 == 5)
          text = "0" + text;
        batch.add(text);
        singleFill.add(text);
        stored.push_back(text);
      }
      batchedFill.add(batch);
      batch.clear();
      if (singles && piece % 17 == 3) {
        // Below the sorted ones: waits to be sorted in.
        const std::string low = std::to_string(piece * 7 + 1);
        batchedFill.add(low);
        singleFill.add(low);
        stored.push_back(low);
      }
    }
    const LabelTable single = singleFill.finish();
    const LabelTable batched = batchedFill.finish();
    EXPECT_EQ(batched.slots(), single.slots());
    for (int value = 0; value < 20100; ++value) {
      const std::string text = std::to_string(value);
      ASSERT_EQ(batched.isLabelStr(text), single.isLabelStr(text)) << text;
      for (const char *zeros : {"0", "00"})
        ASSERT_EQ(batched.isLabelStr(zeros + text),
                  single.isLabelStr(zeros + text))
            << zeros << text;
      ASSERT_EQ(batched.isLabelNum(value), single.isLabelNum(value)) << value;
      ASSERT_EQ(batched.keepsNumber(text), single.keepsNumber(text)) << value;
    }
    for (const std::string &text : stored)
      ASSERT_TRUE(batched.isLabelStr(text)) << text;
  }
}
