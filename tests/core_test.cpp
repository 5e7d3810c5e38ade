// The core without files or clipboard: line routines, label table, the
// text-mode reader and writer, and whole programs through both passes.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "interface/run/run.h"
#include "interface/run/textio.h"
#include "rules/labels.h"
#include "rules/line_routines.h"
#include "rules/numbering.h"
#include "tests/support/case_tables.h"
#include "tests/support/treat_text.h"

using namespace nseq;

TEST(LineRoutines, PickupNNumAndSkip) {
  struct Case {
    const char *line;
    const char *number;
    std::size_t skip; // skipNumPrefix from 0 without "/"
  } cases[] = {
      {"N100 G01\n", "100", 5},
      {"N100G01\n", "100", 4},
      {"NN100 N200 G01\n", "", 11},
      {"N 50 G00\n", "", 5},
      {"N\n", "", 1},
      {"N", "", 1},
      {"N12\xB3 X\n", "12", 3},
      {"N100\tG01\n", "100", 4},
      {"N100", "100", 4},
      {"N0100 G02\n", "0100", 6},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pickupNNum(c.line), c.number) << c.line;
    EXPECT_EQ(skipNumPrefix(c.line, 0, false), c.skip) << c.line;
  }
  EXPECT_EQ(skipNumPrefix("//N40 M01\n", 0, true), 6u);
  EXPECT_EQ(skipNumPrefix("//N40 M01\n", 1, false), 1u);
  EXPECT_EQ(skipNumPrefix("/2 N40 M01\n", 1, false), 7u);
}

// The head of a fresh number: formatNumber against digits taken one by one,
// for the sign, the zero padding (capped at 20 digits) and the int64 ends.
TEST(LineRoutines, FormatNumberMatchesAPlainLoop) {
  auto plain = [](std::int64_t value, int width) {
    std::uint64_t m = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                : static_cast<std::uint64_t>(value);
    std::string digits;
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + m % 10));
      m /= 10;
    } while (m != 0);
    const std::size_t least = width < 0 ? 0 : width > 20 ? 20 : width;
    if (digits.size() < least)
      digits.insert(0, least - digits.size(), '0');
    return (value < 0 ? "-" : "") + digits;
  };
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  const std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
  std::vector<std::int64_t> values = {
      0,  1,   9,      10,  99,      100,    12345,     -1,
      -9, -10, -12345, top, top - 1, bottom, bottom + 1};
  for (std::int64_t p = 1; p <= top / 10; p *= 10)
    for (std::int64_t v : {p - 1, p, p + 1, -p, -p + 1})
      values.push_back(v);
  for (std::int64_t value : values)
    for (int width : {-3, 0, 1, 2, 5, 19, 20, 21, 40}) {
      char out[48];
      std::memset(out, '#', sizeof out);
      const std::size_t size = formatNumber(value, width, out);
      ASSERT_LE(size, 21u);
      EXPECT_EQ(std::string(out, size), plain(value, width))
          << value << " width " << width;
      EXPECT_EQ(out[size], '#') << value << " width " << width;
    }
}

// The numbering rule makes each fresh number by adding the step to the
// digits of the last one, a word at a time: every head it writes is what
// formatNumber gives, across carries, new digits and the word boundaries
// of the head, from starts below each power of ten, with padding.
TEST(LineRoutines, FreshHeadsAddedOnTheDigitsMatchFormatNumber) {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "G01 X1\n";
  std::int64_t power = 1;
  for (int count = 1; count <= 18; ++count) {
    power *= 10;
    for (std::int64_t step : {1, 3, 10, 25})
      for (int width : {0, 9, 17}) {
        NumberingOptions options;
        options.start = power - 2 * step - 1;
        options.step = step;
        options.width = width;
        std::string want;
        for (int i = 0; i < 40; ++i) {
          char digits[24];
          want += "N";
          want.append(digits,
                      formatNumber(options.start + i * step, width, digits));
          want += " G01 X1\n";
        }
        ASSERT_EQ(treatText(text, Operation::add, options, targetGoto, false),
                  want)
            << power << " step " << step << " width " << width;
      }
  }
}

// The eight-digit scan of a number against a plain loop: every count of
// digits, each followed by the bytes just outside '0'..'9', a high byte, a
// NUL or the end, in lines shorter and longer than one word.
TEST(LineRoutines, ScanNNumberMatchesAPlainLoop) {
  auto plain = [](std::string_view line) {
    std::size_t end = 1;
    std::uint64_t value = 0;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9')
      value = value * 10 + static_cast<unsigned>(line[end++] - '0');
    return NNumber{end, static_cast<std::int64_t>(value)};
  };
  const std::string endings[] = {
      "", "\n", " ", "/", ":", "\x80", "\xFF", std::string(1, '\0'), "A"};
  for (const char *pattern :
       {"98765432101234567890123", "00000000000000000000001",
        "99999999999999999999999"})
    for (std::size_t count = 0; count <= 22; ++count)
      for (const std::string &ending : endings)
        for (const char *tail : {"", " X1 Y2 Z3 GOTO12345678\n"}) {
          const std::string line =
              "N" + std::string(pattern, count) + ending + tail;
          const NNumber got = scanNNumber(line), want = plain(line);
          EXPECT_EQ(got.end, want.end) << line;
          if (count <= 18) {
            EXPECT_EQ(got.value, want.value) << line;
          }
        }
}

TEST(Labels, FirstPassOverMixedLines) {
  const std::string program = "O1000\n"
                              "N10 #1=#1+1 GOTO100 (GOTO200)\n"
                              "IF[#1GT10]GOTO20\n"
                              "(GOTO 100)\n"
                              "goto300\n"
                              "N20 GOTO0100\n"
                              "G00X0GOTO\n"
                              "IF[#1EQ0]GOTO#5\n"
                              "N30 GOTO20\n"
                              "N40 XGOTO7Y\n"
                              "(GOTO50 IS THE LOOP)\n"
                              "%\n";
  LabelTableBuilder builder;
  MemorySource source(program);
  ASSERT_EQ(collectLabels(source, targetGoto, builder), RunStatus::ok);
  const LabelTable labels = builder.finish();
  EXPECT_EQ(labels.slots(), 9u);
  for (std::int64_t v : {100, 20, 7, 50, 0})
    EXPECT_TRUE(labels.isLabelNum(v)) << v;
  for (std::int64_t v : {200, 300, -1})
    EXPECT_FALSE(labels.isLabelNum(v)) << v;
  for (const char *t : {"100", "0100", "20", "7", "50", ""})
    EXPECT_TRUE(labels.isLabelStr(t)) << t;
  for (const char *t : {"020", "00100", "200"})
    EXPECT_FALSE(labels.isLabelStr(t)) << t;
}

TEST(Labels, NoGotoMeansNoLabelsAtAll) {
  LabelTableBuilder builder;
  MemorySource source("N10 G00\nN20 G01\n");
  collectLabels(source, targetGoto, builder);
  const LabelTable labels = builder.finish();
  EXPECT_FALSE(labels.any());
  EXPECT_FALSE(labels.isLabelNum(0));
  EXPECT_FALSE(labels.isLabelStr(""));
}

TEST(Labels, PickupNum) {
  struct Case {
    const char *line;
    const char *label;
  } cases[] = {
      {"GOTO100(END)", "100"}, {"GOTO 100", "100"}, {"GOTO   7\n", "7"},
      {"GOTO #2", ""},         {"GOTO[#1]", ""},    {"GOTO", ""},
      {"GOTO \n", ""},         {"GOTO\t5", ""},     {"GOTO0100", "0100"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pickupNum(c.line, findGoto(c.line)), c.label) << c.line;
  EXPECT_EQ(findGoto("GOT"), std::string_view::npos);
  EXPECT_EQ(findGoto("GGOTO"), 1u);
}

TEST(Labels, ValuesBeyondSixtyFourBitsAndLongTexts) {
  LabelTableBuilder builder;
  const std::string huge(40, '9');
  builder.add(huge);
  builder.add("00000000000000000000000000012");
  builder.add("9223372036854775807");
  builder.add("9223372036854775808");
  const LabelTable labels = builder.finish();
  EXPECT_TRUE(labels.isLabelStr(huge));
  EXPECT_TRUE(labels.isLabelNum(12));
  EXPECT_TRUE(labels.isLabelNum(INT64_MAX));
  EXPECT_FALSE(labels.isLabelNum(INT64_MAX - 1));
  EXPECT_EQ(labels.slots(), 4u);
}

namespace {

// A source that hands out at most `step` bytes a read, to push lines across
// every buffer boundary.
class TrickleSource : public ByteSource {
public:
  TrickleSource(std::string_view bytes, std::size_t step)
      : bytes_(bytes), step_(step) {}
  std::size_t read(char *buffer, std::size_t capacity) override {
    std::size_t n = std::min({capacity, step_, bytes_.size()});
    std::copy(bytes_.begin(), bytes_.begin() + n, buffer);
    bytes_.remove_prefix(n);
    return n;
  }
  bool failed() const override { return false; }

private:
  std::string_view bytes_;
  std::size_t step_;
};

std::vector<std::string> readAll(ByteSource &source, std::size_t chunk) {
  TextReader reader(source, chunk);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line))
    lines.emplace_back(line);
  return lines;
}

} // namespace

// The line-feed masks and the lowest bit against plain loops, over bytes
// that differ from a line feed in one bit, at every size up to 64.
TEST(TextReader, LineFeedMaskMatchesAPlainLoop) {
  const char bytes[] = {'\n', '\x8A', '\x0B', '\x08', '\0', 'N', '\r'};
  std::uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    char text[64];
    for (char &c : text) {
      seed = seed * 1103515245u + 12345u;
      c = bytes[(seed >> 16) % sizeof bytes];
    }
    for (std::size_t size = 0; size <= 64; ++size) {
      std::uint64_t want = 0;
      for (std::size_t i = 0; i < size; ++i)
        if (text[i] == '\n')
          want |= std::uint64_t(1) << i;
      ASSERT_EQ(lineFeedMask(text, size), want) << "size " << size;
    }
    // Counted over runs that end anywhere in a window.
    const std::string run(text, sizeof text);
    for (std::size_t size = 0; size <= 200; size += 7) {
      std::string longer;
      while (longer.size() < size)
        longer += run;
      longer.resize(size);
      ASSERT_EQ(countLineFeeds(longer),
                static_cast<std::uint64_t>(
                    std::count(longer.begin(), longer.end(), '\n')));
    }
  }
  // The cursor over a text finds each line feed in turn, wherever the
  // masks of 64 bytes end.
  for (std::size_t size : {0, 1, 63, 64, 65, 127, 128, 200, 1000}) {
    std::string text(size, 'X');
    for (std::size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      text[i] = bytes[(seed >> 16) % sizeof bytes];
    }
    std::vector<std::size_t> plain, found;
    for (std::size_t i = 0; i < size; ++i)
      if (text[i] == '\n')
        plain.push_back(i);
    LineFeedCursor cursor(text);
    for (std::size_t at; (at = cursor.next()) != std::string_view::npos;)
      found.push_back(at);
    ASSERT_EQ(found, plain) << "size " << size;
    ASSERT_EQ(cursor.next(), std::string_view::npos);
  }
  // Long runs of line feeds alone, past where a count per byte would wrap.
  for (std::size_t size : {4079, 4080, 4081, 4095, 4096, 8161, 65537}) {
    const std::string feeds(size, '\n');
    ASSERT_EQ(countLineFeeds(feeds), size);
    ASSERT_EQ(countLineFeeds(std::string_view(feeds).substr(3)), size - 3);
  }
  for (unsigned bit = 0; bit < 64; ++bit) {
    EXPECT_EQ(lowestBit(std::uint64_t(1) << bit), bit);
    EXPECT_EQ(lowestBit(~std::uint64_t(0) << bit), bit);
  }
  std::uint64_t word = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 200; ++i) {
    word = word * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t mask = word >> (i % 64);
    unsigned plain = 0;
    for (std::uint64_t m = mask; m; m &= m - 1)
      ++plain;
    ASSERT_EQ(popCount(mask), plain) << mask;
  }
  EXPECT_EQ(popCount(~std::uint64_t(0)), 64u);
}

TEST(TextReader, TextModeConversions) {
  using Lines = std::vector<std::string>;
  const std::string nul("A\0B\r\n", 5);
  struct Case {
    std::string in;
    Lines lines;
  } cases[] = {
      {"G00 X0\r\nM30\r\n", {"G00 X0\n", "M30\n"}},
      {"GOTO3\rGOTO4\r\n", {"GOTO3\rGOTO4\n"}},
      {"A\r\r\nB", {"A\r\n", "B"}},
      {"GOTO1\r\n\x1AGOTO2\r\n", {"GOTO1\n"}},
      {"\x1A", {}},
      {"A\r", {"A\r"}},
      {"\n\n", {"\n", "\n"}},
      {nul, {std::string("A\0B\n", 4)}},
      {"", {}},
      {"X" + std::string(1000, 'Y') + "\nZ",
       {"X" + std::string(1000, 'Y') + "\n", "Z"}},
  };
  for (const Case &c : cases)
    for (std::size_t chunk : {1, 2, 3, 7, 64, 1 << 17})
      for (std::size_t step : {1, 5, 4096}) {
        TrickleSource source(c.in, step);
        EXPECT_EQ(readAll(source, chunk), c.lines)
            << "chunk " << chunk << " step " << step << " in " << c.in;
      }
}

// Line feeds are found 64 bytes at a time: lines of every length from 0 to
// 150 bytes, CR LF or LF, put every line end at every place in a window and
// across the buffer's refills; a plain split says what the lines must be.
TEST(TextReader, LinesOfEveryLengthAcrossScanWindows) {
  std::string text;
  std::vector<std::string> expected;
  for (std::size_t length = 0; length <= 150; ++length)
    for (int crlf = 0; crlf < 2; ++crlf) {
      std::string body(length, 'G');
      for (std::size_t i = 0; i < length; i += 7)
        body[i] = i % 3 ? '\r' : '\0';
      text += body + (crlf ? "\r\n" : "\n");
      // A body that ends with CR, then LF, is a CR LF itself.
      if (!crlf && !body.empty() && body.back() == '\r')
        body.pop_back();
      expected.push_back(body + "\n");
    }
  text += "N1 M30";
  expected.push_back("N1 M30");
  for (std::size_t chunk : {1, 64, 100, 200, 1 << 17})
    for (std::size_t step : {1, 63, 4096}) {
      TrickleSource source(text, step);
      EXPECT_EQ(readAll(source, chunk), expected)
          << "chunk " << chunk << " step " << step;
    }
}

TEST(TextReader, ReportsWhereCtrlZStood) {
  struct Case {
    std::string in;
    bool ended, after;
    std::uint64_t offset;
  } cases[] = {
      {"A\r\nB", false, false, 0},
      {"A\r\n\x1A", true, false, 3},
      {"A\r\n\x1A\r\n", true, true, 3},
      {std::string(300, 'x') + "\x1A" + "y", true, true, 300},
  };
  for (const Case &c : cases) {
    TrickleSource source(c.in, 7);
    TextReader reader(source, 16);
    std::string_view line;
    while (reader.next(line)) {
    }
    EXPECT_EQ(reader.endedAtCtrlZ(), c.ended);
    EXPECT_EQ(reader.bytesAfterCtrlZ(), c.after);
    if (c.ended) {
      EXPECT_EQ(reader.ctrlZOffset(), c.offset);
    }
  }
}

TEST(TextWriter, LineFeedsBecomeCrLfAcrossSmallBuffers) {
  std::string out;
  StringOutput output(out);
  TextWriter writer(output, true, 3);
  writer.put("ab\ncd");
  writer.put("\n\n");
  writer.put(std::string(10, 'z'));
  ASSERT_TRUE(writer.flush());
  EXPECT_EQ(out, "ab\r\ncd\r\n\r\n" + std::string(10, 'z'));
}

// A renumbered block is written as its head and its rest in one call when
// both fit in the writer's buffer, piece by piece when they do not: every
// buffer size must give the bytes that a large buffer gives.
TEST(TextWriter, HeadAndRestAcrossEveryBufferSize) {
  const std::string text = "%\r\nO1\r\nN10 G00 X1\r\nG01 Y2\r\n/N20 M01\r\n"
                           "\r\nN GOTO10\r\nX" +
                           std::string(70, '5') + "\r\nN30";
  // A sink that writes a head and its rest as two plain parts.
  struct PartsOnly {
    TextWriter &writer;
    void putPart(const char *data, std::size_t size) {
      writer.putPart(data, size);
    }
    void putPart(std::string_view part) { writer.putPart(part); }
    void putHeadAndRest(const char *head, std::size_t size,
                        std::string_view rest) {
      writer.putPart(head, size);
      writer.putPart(rest);
    }
  };
  for (bool crlf : {true, false}) {
    // `plain`: through PartsOnly, one putPart() per piece.
    auto renumber = [&](std::size_t capacity, bool plain = false) {
      LabelTableBuilder builder;
      MemorySource first(text);
      collectLabels(first, targetGoto, builder);
      const LabelTable labels = builder.finish();
      std::string out;
      StringOutput output(out);
      TextWriter writer(output, crlf, capacity);
      Numbering rule(labels, NumberingOptions{});
      MemorySource second(text);
      if (plain) {
        PartsOnly parts{writer};
        TextReader reader(second);
        std::string_view line;
        while (reader.next(line))
          rule.applyTo(line, parts);
        EXPECT_TRUE(writer.flush());
      } else {
        EXPECT_EQ(applyRule(second, rule, writer), RunStatus::ok);
      }
      return out;
    };
    const std::string expected = renumber(1 << 16, true);
    EXPECT_NE(expected.find(crlf ? "\r\nN1 G01 Y2\r\n" : "\nN1 G01 Y2\n"),
              std::string::npos);
    EXPECT_EQ(renumber(1 << 16), expected);
    for (std::size_t capacity = 1; capacity <= 100; ++capacity)
      EXPECT_EQ(renumber(capacity), expected)
          << "capacity " << capacity << (crlf ? " CR LF" : " LF");
  }
}

// The short copy of a line's rest against memcpy: every size up to past
// its fixed moves, from and to every offset in a word, and not a byte
// written outside.
TEST(TextWriter, ShortCopyIsMemcpy) {
  char from[160], want[160], got[160];
  for (std::size_t i = 0; i < sizeof from; ++i)
    from[i] = static_cast<char>(i * 7 + 1);
  for (std::size_t size = 0; size <= 80; ++size)
    for (std::size_t in = 0; in < 8; ++in)
      for (std::size_t out = 0; out < 8; ++out) {
        std::memset(want, '#', sizeof want);
        std::memset(got, '#', sizeof got);
        std::memcpy(want + out, from + in, size);
        TextWriter::copyShort(got + out, from + in, size);
        ASSERT_EQ(std::memcmp(got, want, sizeof got), 0)
            << size << " from " << in << " to " << out;
      }
}

TEST(TextWriter, DropsEverythingAfterAFailedWrite) {
  struct FailingOutput : ByteOutput {
    int writes = 0;
    bool write(const char *, std::size_t) override {
      ++writes;
      return false;
    }
  } output;
  TextWriter writer(output, true, 4);
  writer.put("abcdefgh\n");
  writer.put("more\n");
  EXPECT_FALSE(writer.flush());
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(output.writes, 1);
}

TEST(Programs, CoreGivesTheTableResults) {
  for (const auto &c : nseq_test::programCases()) {
    const Operation op = c.add ? Operation::add : Operation::del;
    NumberingOptions options;
    options.start = c.start;
    EXPECT_EQ(treatText(c.in, op, options, targetGoto, false), c.out) << c.name;
    // CR LF in, CR LF out: the same as the result file.
    EXPECT_EQ(treatText(nseq_test::withCrLf(c.in), op, options),
              nseq_test::withCrLf(c.out))
        << c.name;
  }
}
