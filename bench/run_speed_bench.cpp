// How long `sfxdisk run` takes to write a diskette with the file's own 16-bit
// program on the emulated PC, against `sfxdisk extract` of the same file and
// against the host build of the program code; prints run / extract for each
// size. The images are fat1440-mixed-full and fat2880-mixed-full of the
// corpus when its folder is given, synthetic ones otherwise.
//
// usage: run_speed_bench [CORPUS_DIR] [--benchmark_... flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/inspect/payload_reader.h"
#include "host/pack/default_stub.h"
#include "host/pack/payload_writer.h"
#include "host/run/run_session.h"
#include "host/util/files.h"
#include "host/util/input_limits.h"

namespace {

namespace fs = std::filesystem;

struct Subject {
  std::string name;  // "1.44M"
  fs::path exe;
  std::vector<uint8_t> image;
};

std::vector<Subject> subjects;
fs::path work;

// Text, code-like words and noise, as a used diskette holds.
std::vector<uint8_t> synthetic_image(size_t bytes) {
  static const char* words[] = {"int ", "main", "(void) ", "{\n", "return ", "0;\n", "}\n", "the ", "diskette "};
  std::mt19937 rng(static_cast<unsigned>(bytes));
  std::vector<uint8_t> image;
  while (image.size() < bytes) {
    if (rng() % 6 == 0) {
      for (int i = 0; i < 64; ++i) image.push_back(static_cast<uint8_t>(rng()));
    } else {
      for (const char* w = words[rng() % 9]; *w; ++w) image.push_back(static_cast<uint8_t>(*w));
    }
  }
  image.resize(bytes);
  return image;
}

// The bytes of a benchmark input (at most a packed 2.88M image).
sfx::Result<std::vector<uint8_t>> read_bytes(const std::filesystem::path& path) {
  auto file = sfx::read_input(path.string(), sfx::PACKED_FILE_LIMIT);
  if (!file) return sfx::Error{file.error()};
  return std::move(file->bytes);
}

void BM_Extract(benchmark::State& state, const Subject* s) {
  const auto exe = read_bytes(s->exe);
  for (auto _ : state) {
    const auto info = sfx::read_payload_info(*exe);
    const auto image = sfx::extract_image(*exe, *info, static_cast<uint16_t>(info->header.key_word));
    if (!image || *image != s->image) state.SkipWithError("extract gave another image");
  }
}

void BM_Run(benchmark::State& state, const Subject* s, bool host_build) {
  sfx::RunOptions options;
  options.exe = s->exe;
  options.output_pattern = (work / "copy-{n}.img").string();
  options.host_build = host_build;
  for (auto _ : state) {
    std::ostringstream screen;
    const auto outcome = sfx::run_packed_program(options, std::make_unique<sfx::ScriptedKeys>("\nN"), screen);
    state.PauseTiming();
    if (!outcome) {
      state.SkipWithError(outcome.error().c_str());
      break;
    }
    const bool wrote = outcome->exit_status == 0 && outcome->diskettes.size() == 1 &&
                       *read_bytes(outcome->diskettes[0].file) == s->image;
    // The next iteration writes the same file, which run never replaces
    // unasked.
    for (const sfx::SavedDiskette& d : outcome->diskettes) fs::remove(d.file);
    if (!wrote) {
      state.SkipWithError("run did not write the image");
      break;
    }
    state.ResumeTiming();
  }
}

// Keeps each benchmark's times per iteration (milliseconds), for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real = 0, cpu = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Times> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::string corpus;
  if (argc > 1 && argv[1][0] != '-') {
    corpus = argv[1];
    --argc, ++argv;
  }
  work = fs::temp_directory_path() / ("sfx_run_speed_" + std::to_string(::getpid()));
  fs::create_directories(work);
  for (const auto& [name, file, bytes] : {std::tuple{"1.44M", "fat1440-mixed-full.img", 1474560},
                                          std::tuple{"2.88M", "fat2880-mixed-full.img", 2949120}}) {
    Subject s{name, work / (std::string(file) + ".exe"), {}};
    if (!corpus.empty()) {
      auto image = read_bytes(fs::path(corpus) / file);
      if (!image) {
        std::fprintf(stderr, "run_speed_bench: %s\n", image.error().c_str());
        return 1;
      }
      s.image = *image;
    } else {
      s.image = synthetic_image(static_cast<size_t>(bytes));
    }
    const auto payload = sfx::build_payload(s.image, sfx::PackOptions{});
    const auto exe = sfx::attach_payload(sfx::default_stub(), payload->bytes);
    if (!sfx::write_output(s.exe.string(), *exe, sfx::OutputRules{true, {}})) return 1;
    subjects.push_back(s);
  }
  for (const Subject& s : subjects) {
    benchmark::RegisterBenchmark(("extract/" + s.name).c_str(), BM_Extract, &s)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("run/" + s.name).c_str(), BM_Run, &s, false)
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark(("run --host-build/" + s.name).c_str(), BM_Run, &s, true)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Subject& s : subjects) {
    const auto extract = reporter.times["extract/" + s.name];
    const auto run = reporter.times["run/" + s.name];
    if (extract.cpu > 0 && run.cpu > 0)
      std::printf("%s: run with the file's program takes %.1f times extract in processor time (%.0f ms against "
                  "%.0f ms), %.1f times in real time (%.0f ms against %.0f ms)\n",
                  s.name.c_str(), run.cpu / extract.cpu, run.cpu, extract.cpu, run.real / extract.real, run.real,
                  extract.real);
  }
  fs::remove_all(work);
  return 0;
}
