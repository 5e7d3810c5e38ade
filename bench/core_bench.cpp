// Micro benchmarks of the core (Google Benchmark): label lookups by the
// count of labels, the first pass alone, and both passes of add and del over
// a program in memory. For looking into one part; bench/run.sh measures the
// tool as a whole.
#include <benchmark/benchmark.h>

#include <string>

#include "interface/run/analysis.h"
#include "interface/run/check.h"
#include "interface/run/job.h"
#include "interface/run/run.h"
#include "rules/labels.h"

namespace {

// `lines` numbered moves with a backward GOTO every `lines / labels` lines.
std::string program(int lines, int labels) {
  std::string text = "%\r\nO1000\r\n";
  const int every = lines / labels;
  for (int i = 1; i <= lines; ++i) {
    text += "N" + std::to_string(i * 10);
    if (i % every == 0)
      text += " IF [#1 LT 3] GOTO" + std::to_string((i - every + 1) * 10);
    else
      text += " G01 X" + std::to_string(i % 977) + ".125 Y-" +
              std::to_string(i % 331) + ".5 Z-1.25 F1200.";
    text += "\r\n";
  }
  return text + "M30\r\n%\r\n";
}

void LabelLookups(benchmark::State &state) {
  const int labels = static_cast<int>(state.range(0));
  nseq::LabelTableBuilder builder;
  for (int i = 0; i < labels; ++i)
    builder.add(std::to_string(i * 100 + 40));
  const nseq::LabelTable table = builder.finish();
  std::int64_t n = 0;
  for (auto _ : state) {
    // Climbing block numbers, as in a numbered program.
    n += 10;
    std::string text = std::to_string(n % 100000000);
    benchmark::DoNotOptimize(table.isLabelStr(text));
    benchmark::DoNotOptimize(table.isLabelNum(n / 10));
  }
}
BENCHMARK(LabelLookups)->Arg(1000)->Arg(100000);

void FirstPass(benchmark::State &state) {
  const std::string text = program(100000, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nseq::LabelTableBuilder labels;
    nseq::MemorySource source(text);
    nseq::collectLabels(source, nseq::targetGoto, labels);
    benchmark::DoNotOptimize(labels.slots());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(FirstPass)->Arg(100)->Arg(10000);

// The machine rules' first pass (every target word), beside FirstPass.
void MachineFirstPass(benchmark::State &state) {
  const std::string text = program(100000, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nseq::Analysis analysis{nseq::AnalysisOptions()};
    nseq::MemorySource source(text);
    nseq::TextReader reader(source);
    std::string_view line;
    while (reader.next(line))
      analysis.feed(line);
    analysis.finish();
    benchmark::DoNotOptimize(analysis.labels().slots());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(MachineFirstPass)->Arg(100)->Arg(10000);

// The same over runs of lines, as the library's first pass reads them.
void MachineFirstPassBlocks(benchmark::State &state) {
  const std::string text = program(100000, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nseq::Analysis analysis{nseq::AnalysisOptions()};
    nseq::MemorySource source(text);
    nseq::TextReader reader(source);
    std::string_view block;
    while (reader.nextBlock(block))
      analysis.feedBlock(block);
    analysis.finish();
    benchmark::DoNotOptimize(analysis.labels().slots());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(MachineFirstPassBlocks)->Arg(100)->Arg(10000);

void Check(benchmark::State &state) {
  const std::string text = program(100000, static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        nseq::checkText(text, nseq::CheckOptions()).size());
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(Check)->Arg(100)->Arg(10000);

void BothPasses(benchmark::State &state) {
  const std::string text = program(100000, static_cast<int>(state.range(1)));
  const nseq::Operation op =
      state.range(0) ? nseq::Operation::add : nseq::Operation::del;
  nseq::JobOptions options;
  options.op = op;
  options.libraryRules = true;
  options.force = true;
  std::string error;
  nseq::finishJobOptions(options, error);
  for (auto _ : state)
    benchmark::DoNotOptimize(nseq::runJob(options, text, "bench"));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BothPasses)
    ->Args({1, 100})
    ->Args({1, 10000})
    ->Args({0, 100})
    ->Args({0, 10000});

} // namespace
