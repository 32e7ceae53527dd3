// Where a --from run's time goes: reading a snapshot of one card of 1472 tiles (the JSON Lines
// that `vek-triage --json` wrote of a healthy frozen card, given as the first argument), and
// rendering each output from what was read. bench/snapshots times the whole process beside the
// live walk.
//
//   vek_triage_snapshot_bench SNAPSHOT [benchmark options]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "vek_triage/outputs.hpp"
#include "vek_triage/run.hpp"
#include "vek_triage/snapshot.hpp"

namespace {

std::string snapshot_text;

void read(benchmark::State& state) {
    for (auto _ : state) {
        auto snapshot = vek_triage::parse_snapshot("snapshot", snapshot_text);
        if (!snapshot) {
            state.SkipWithError(snapshot.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(snapshot->cards.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * snapshot_text.size()));
}

enum Output { TEXT, JSON, OPENMETRICS };

void render(benchmark::State& state) {
    auto snapshot = vek_triage::parse_snapshot("snapshot", snapshot_text);
    if (!snapshot) {
        state.SkipWithError(snapshot.error().message().c_str());
        return;
    }
    const vek_triage::RunRecord run = snapshot->run;
    const vek_triage::CardResults cards = vek_triage::results_of(std::move(snapshot->cards));
    for (auto _ : state) {
        std::string text;
        switch (state.range(0)) {
            case TEXT:
                text = vek_triage::render_text(cards, {}, nullptr);
                break;
            case JSON:
                text = vek_triage::render_json_lines(run, cards, nullptr);
                break;
            default:
                text = vek_triage::render_open_metrics(cards);
                break;
        }
        benchmark::DoNotOptimize(text.data());
    }
}

BENCHMARK(read)->Unit(benchmark::kMillisecond);
BENCHMARK(render)->Arg(TEXT)->Arg(JSON)->Arg(OPENMETRICS)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vek_triage_snapshot_bench SNAPSHOT [benchmark options]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    snapshot_text = text.str();
    // The benchmark library takes the arguments after the snapshot, the program's name first.
    argv[1] = argv[0];
    int count = argc - 1;
    benchmark::Initialize(&count, argv + 1);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
