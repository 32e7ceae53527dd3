// The OpenMetrics text of 16 cards with every tile flagged: its size and the time to write it
// (render only; the walk is measured by bench/fleet). Two cases: one condition per tile (every
// supervisor stopped), and the worst case of five conditions per tile with --progress and
// --workers, as vek-triage(1) states the bound.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "vek_triage/outputs.hpp"

namespace {

constexpr std::size_t CARDS = 16;
constexpr std::size_t TILES = 1472;

vek_triage::CardReading flagged_card(std::size_t index, bool worst) {
    using namespace vek_triage;
    CardReading card;
    card.device = "/dev/vek" + std::to_string(index);
    card.workers_read = worst;
    if (worst) {
        card.progress = ProgressSampling{3, std::chrono::milliseconds(20)};
        card.samples.resize(TILES * 3);
    }
    card.tiles.resize(TILES);
    const ReadFailure unreadable{"worker 2 status", "device timeout: stopping tile context"};
    for (std::size_t i = 0; i < TILES; ++i) {
        TileReading& tile = card.tiles[i];
        tile.logical = static_cast<std::uint16_t>(i);
        tile.physical = static_cast<std::uint16_t>(i);
        tile.status = vek_driver::TileStatus{
            {2, 1, 1, 1, 1, 1, 1},
            worst ? vek_driver::TileExchangeReceiveError::Address
                  : vek_driver::TileExchangeReceiveError::None};
        tile.exchange = vek_driver::ExchangeState{worst ? 4U : 0U, 0};
        if (worst) {
            tile.worker_status[0] = 0x80;
            tile.failure = unreadable;
        }
    }
    return card;
}

void render(benchmark::State& state) {
    const bool worst = state.range(0) != 0;
    vek_triage::CardResults cards;
    for (std::size_t i = 0; i < CARDS; ++i) {
        cards.push_back(vek_triage::CardResult{"/dev/vek" + std::to_string(i),
                                               flagged_card(i, worst),
                                               std::chrono::system_clock::now(),
                                               std::chrono::milliseconds(30)});
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = vek_triage::render_open_metrics(cards);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(worst ? "16 cards, 5 conditions per tile" : "16 cards, 1 condition per tile");
}

BENCHMARK(render)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
