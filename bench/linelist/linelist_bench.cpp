/*
 * Measures how fast a line list splits, joins and loads text, and how fast the split lines are
 * written out. Text() generates each input once and keeps it in memory, while inputFiles puts the
 * same bytes on disk when a file benchmark first needs them. Both are prepared ahead of the timed
 * loops, so generating input is not part of the results.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "bench/linelist/InputText.h"
#include "linelist/LightStr.h"
#include "platform/core/runtime/TextFile.h"

namespace {

// Arguments: text size in MiB, average line length in bytes.
const std::string& Text(const benchmark::State& state) {
  // Kept between calls because the library may run a benchmark function several times. Inserting
  // into a map does not move its elements, so references handed out earlier stay valid.
  static std::map<std::pair<std::int64_t, std::int64_t>, std::string> texts;
  auto key = std::make_pair(state.range(0), state.range(1));
  auto found = texts.find(key);
  if (found == texts.end()) {
    // The shift turns MiB into bytes: 16 becomes 16,777,216.
    found = texts
                .emplace(key, benchinput::MakeText(static_cast<std::size_t>(key.first) << 20,
                                                   static_cast<std::size_t>(key.second)))
                .first;
  }
  return found->second;
}

// The inputs as files in a private directory, removed when the program ends.
class InputFiles {
 public:
  ~InputFiles() {
    // The files go first, since rmdir removes only an empty directory.
    for (const auto& [key, path] : paths_) ::unlink(path.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  const std::string& For(const benchmark::State& state) {
    auto key = std::make_pair(state.range(0), state.range(1));
    auto found = paths_.find(key);
    if (found != paths_.end()) return found->second;
    // Made on first need, so a run of only the in-memory benchmarks leaves /tmp alone. mkdtemp
    // replaces the X's in place, and `pattern` then holds the real name.
    if (dir_.empty()) {
      std::string pattern = "/tmp/qn-bench-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) std::abort();
      dir_ = pattern;
    }
    std::string path =
        dir_ + "/" + std::to_string(key.first) + "-" + std::to_string(key.second) + ".txt";
    platform::TextFile file(path);
    file.Rewrite();
    file.Write(Text(state));
    file.Close();
    return paths_.emplace(key, path).first->second;
  }

 private:
  std::string dir_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::string> paths_;
};

InputFiles inputFiles;

void SetText(benchmark::State& state) {
  const std::string& text = Text(state);
  for (auto _ : state) {
    // A new list for each pass, so its construction and destruction are part of the measured time.
    TLightStrings list;
    list.SetText(text);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void GetText(benchmark::State& state) {
  const std::string& text = Text(state);
  TLightStrings list;
  // Split once outside the loop, so that only the joining is timed.
  list.SetText(text);
  for (auto _ : state) {
    std::string joined = list.GetText();
    benchmark::DoNotOptimize(joined.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void LoadFromFile(benchmark::State& state) {
  const std::string& path = inputFiles.For(state);
  std::int64_t size = static_cast<std::int64_t>(Text(state).size());
  for (auto _ : state) {
    TLightStrings list;
    list.LoadFromFile(path);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// What a capture does after reading the clipboard: split, then write each line and CR LF.
void SplitAndWrite(benchmark::State& state) {
  const std::string& text = Text(state);
  // Lies in the private directory and is unlinked after the loop; left there, it would make the
  // rmdir at the end fail.
  std::string out = inputFiles.For(state) + ".out";
  for (auto _ : state) {
    TLightStrings list;
    list.SetText(text);
    platform::TextFile file(out);
    file.Rewrite();
    for (int i = 0, n = list.Count(); i < n; ++i) file.WriteLine(list.View(i));
    file.Close();
  }
  ::unlink(out.c_str());
  // Counts input bytes. The output is somewhat longer, as a line that ended in LF is written with
  // CR LF.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"MiB", "line"})->Unit(benchmark::kMillisecond);
  // Two sizes by two line lengths make four runs of each benchmark; the order {mib, line} is what
  // range(0) and range(1) read.
  for (std::int64_t mib : {1, 16}) {
    for (std::int64_t line : {10, 60}) b->Args({mib, line});
  }
}

BENCHMARK(SetText)->Apply(Sizes);
BENCHMARK(GetText)->Apply(Sizes);
BENCHMARK(LoadFromFile)->Apply(Sizes);
BENCHMARK(SplitAndWrite)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
