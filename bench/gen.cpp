// Writes a large CAM-like part program for the benchmarks: every block
// numbered by tens, milling moves with three coordinates, and evenly spread
// macro loops whose IF ... GOTO jumps back to a numbered block. The lines
// of a loop are about as long as the moves, so that programs with few and
// with many loops differ in their labels rather than in their size.
//
//   nseq_bench_gen [--lines N] [--labels L] [--lf] [OUT]
//
// Defaults: 1,000,000 lines, 1,000 loop labels, CR LF line ends, standard
// output. The text is the same for the same arguments.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Writer {
public:
  Writer(std::FILE *file, bool crlf) : file_(file), crlf_(crlf) {
    buffer_.reserve(capacity);
  }
  ~Writer() { flush(); }
  void text(const char *s) { buffer_.append(s); }
  void number(std::uint64_t v) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n)
      buffer_.push_back(digits[--n]);
  }
  // A coordinate in ten-thousandths: "-12.3456".
  void coordinate(std::int64_t units) {
    if (units < 0) {
      buffer_.push_back('-');
      units = -units;
    }
    number(static_cast<std::uint64_t>(units / 10000));
    buffer_.push_back('.');
    int frac = static_cast<int>(units % 10000);
    for (int scale = 1000; scale; scale /= 10)
      buffer_.push_back(static_cast<char>('0' + frac / scale % 10));
  }
  void end() {
    if (crlf_)
      buffer_.push_back('\r');
    buffer_.push_back('\n');
    if (buffer_.size() >= capacity - 256)
      flush();
  }
  bool flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      failed_ = true;
    buffer_.clear();
    return !failed_;
  }
  bool failed() const { return failed_; }

private:
  static constexpr std::size_t capacity = 1 << 20;
  std::FILE *file_;
  bool crlf_;
  bool failed_ = false;
  std::string buffer_;
};

std::uint64_t state = 0x2545F4914F6CDD1DULL;
std::int64_t randomIn(std::int64_t low, std::int64_t high) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return low + static_cast<std::int64_t>(
                   state % static_cast<std::uint64_t>(high - low + 1));
}

bool parseCount(const char *text, std::uint64_t &value) {
  char *end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || !end || *end || *text == '-' || v == 0)
    return false;
  value = v;
  return true;
}

int usage() {
  std::fputs("usage: nseq_bench_gen [--lines N] [--labels L] [--lf] [OUT]\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::uint64_t lines = 1000000, labels = 1000;
  bool crlf = true;
  const char *outPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--lines" || arg == "--labels") && i + 1 < argc) {
      if (!parseCount(argv[++i], arg == "--lines" ? lines : labels))
        return usage();
    } else if (arg == "--lf") {
      crlf = false;
    } else if (arg[0] != '-' && !outPath) {
      outPath = argv[i];
    } else {
      return usage();
    }
  }
  // Head (4 lines) and tail (2 lines) around the loops; a loop needs four.
  const std::uint64_t fixed = 6;
  if (lines < fixed + 4 * labels) {
    std::fprintf(stderr,
                 "nseq_bench_gen: %llu lines cannot hold %llu loops "
                 "(four lines each, six more)\n",
                 static_cast<unsigned long long>(lines),
                 static_cast<unsigned long long>(labels));
    return 2;
  }
  std::FILE *file = outPath ? std::fopen(outPath, "wb") : stdout;
  if (!file) {
    std::fprintf(stderr, "nseq_bench_gen: %s: %s\n", outPath,
                 std::strerror(errno));
    return 1;
  }
  Writer w(file, crlf);
  std::uint64_t n = 0; // the last block number written
  auto block = [&] {
    n += 10;
    w.text("N");
    w.number(n);
    w.text(" ");
  };

  w.text("%");
  w.end();
  w.text("O1000 (BENCH POCKET, ");
  w.number(lines);
  w.text(" LINES, ");
  w.number(labels);
  w.text(" LOOPS)");
  w.end();
  block();
  w.text("G90 G54 G17 G40 G80 G49");
  w.end();
  block();
  w.text("T1 M06 S12000 M03");
  w.end();

  // The body: `labels` loops of equal share, each "init, label, moves,
  // count, IF ... GOTO label".
  const std::uint64_t body = lines - fixed;
  std::int64_t x = 1500000, y = -800000, z = -10000;
  for (std::uint64_t loop = 0; loop < labels; ++loop) {
    std::uint64_t share = body / labels + (loop < body % labels ? 1 : 0);
    unsigned var = 100 + static_cast<unsigned>(loop % 50);
    block();
    w.text("#");
    w.number(var);
    w.text("=0 (CLEAR PASS NUMBER)");
    w.end();
    block();
    std::uint64_t label = n;
    w.text("G00 X");
    w.coordinate(x);
    w.text(" Y");
    w.coordinate(y);
    w.text(" Z5. (PASS BEGINS)");
    w.end();
    for (std::uint64_t i = 0; i < share - 4; ++i) {
      block();
      // A random walk over a 800 x 600 mm table.
      x += randomIn(-20000, 20000);
      y += randomIn(-20000, 20000);
      if (x > 4000000 || x < -4000000)
        x /= 2;
      if (y > 3000000 || y < -3000000)
        y /= 2;
      z = -randomIn(5000, 120000);
      w.text("G01 X");
      w.coordinate(x);
      w.text(" Y");
      w.coordinate(y);
      w.text(" Z");
      w.coordinate(z);
      if (i % 2 == 0)
        w.text(" F1200.");
      w.end();
    }
    block();
    w.text("#");
    w.number(var);
    w.text("=#");
    w.number(var);
    w.text("+1 (ONE MORE PASS DONE)");
    w.end();
    block();
    w.text("IF [#");
    w.number(var);
    w.text(" LT 3] GOTO");
    w.number(label);
    w.text(" (REPEAT)");
    w.end();
  }
  w.text("M30");
  w.end();
  w.text("%");
  w.end();
  bool ok = w.flush();
  if (outPath)
    ok = std::fclose(file) == 0 && ok;
  else
    ok = std::fflush(file) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "nseq_bench_gen: cannot write %s\n",
                 outPath ? outPath : "(standard output)");
    return 1;
  }
  return 0;
}
