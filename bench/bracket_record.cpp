// What the bracket record costs a context bracket: the tool's reads with and without the record
// on the frozen window (plain shared memory, so only the tool's own work is timed). Every
// context is stopped, as in bench/run, so each read is a whole bracket without a stop or resume;
// the record is a mapped file, as a run keeps it.
//
//   vek_bracket_bench --benchmark_repetitions=31 --benchmark_report_aggregates_only=true
//       --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "vek_driver/device.hpp"
#include "vek_session/record_file.hpp"
#include "vek_sim/card.hpp"
#include "vek_sim/stand_in.hpp"

namespace {

constexpr const char* NODE = "/dev/vek-bracket-bench";

// The card, the device on it and a record file, for the whole program.
class FrozenCard {
  public:
    FrozenCard() : card_(load()), device_(open()) {
        char pattern[] = "/tmp/vek-bracket-bench-XXXXXX";
        directory_ = ::mkdtemp(pattern);
        record_file_.emplace(vek_session::RecordFile::open(device_.fd(), directory_).value());
        if (record_file_->problem()) {
            std::abort();
        }
    }
    ~FrozenCard() {
        record_file_.reset();
        std::filesystem::remove_all(directory_);
    }

    [[nodiscard]] vek_driver::Device& device() { return device_; }
    [[nodiscard]] vek_driver::BracketRecord* record() { return &record_file_->record(); }

  private:
    static vek_sim::Card load() {
        auto card = vek_sim::Card::from_text(
            "window frozen\ndefault supervisor state 2\ndefault worker state 2\n");
        if (!card || !vek_sim::attach_card(*card, NODE)) {
            std::abort();
        }
        return std::move(*card);
    }
    static vek_driver::Device open() {
        auto device = vek_driver::Device::open(NODE);
        if (!device) {
            std::abort();
        }
        return std::move(*device);
    }

    vek_sim::Card card_;
    vek_driver::Device device_;
    std::string directory_;
    std::optional<vek_session::RecordFile> record_file_;
};

FrozenCard& frozen() {
    static FrozenCard card;
    return card;
}

// Argument 0: no record; 1: the record file.
void use_record(benchmark::State& state) {
    frozen().device().record_brackets_in(state.range(0) != 0 ? frozen().record() : nullptr);
}

void special_register(benchmark::State& state) {
    use_record(state);
    const vek_driver::Device& device = frozen().device();
    for (auto _ : state) {
        auto value = device.read_tile_special_register(5, 0, vek_driver::SPECIAL_INCOMING_MUXPAIR);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(special_register)->ArgName("record")->Arg(0)->Arg(1);

void m_register(benchmark::State& state) {
    use_record(state);
    const vek_driver::Device& device = frozen().device();
    for (auto _ : state) {
        auto value = device.read_tile_m_register(5, 3, 4);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(m_register)->ArgName("record")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
