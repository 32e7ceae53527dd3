// --progress: every running supervisor's program counter, sampled in passes over the card an
// interval apart; a supervisor whose counter never changed is flagged as not progressing.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "expected_json.hpp"
#include "triage_run.hpp"
#include "vek_sim/card.hpp"

namespace vek_triage::end_to_end {
namespace {

// The instruction word that copies the program counter (special register 0) to M register 0.
constexpr std::uint32_t READ_PROGRAM_COUNTER = 0x41000000;
constexpr std::uint32_t TDI_INSTRUCTION = 3;

struct PcRead {
    std::uint16_t tile;
    std::uint64_t time_ns;
};

// The program counter reads of a run, in order, from the card's log.
std::vector<PcRead> program_counter_reads(const vek_sim::Card& card) {
    std::vector<PcRead> reads;
    for (const auto& access : card.accesses()) {
        if ((access.flags & vek_sim::ACCESS_WRITE) != 0 && access.reg == TDI_INSTRUCTION &&
            access.value == READ_PROGRAM_COUNTER) {
            reads.push_back({access.tile, access.time_ns});
        }
    }
    return reads;
}

// Two supervisors stopped and one inactive; every other supervisor runs.
const std::string CARD = IDLE_CARD +
                         "tile 64 context 0 state 2\n"        // logical 2
                         "tile 66 context 0 state 3\n"        // logical 3
                         "tile 130 context 0 state 0\n"       // logical 5
                         "tile 2 context 0 pc 0x00010040\n";  // logical 1

TEST(Progress, SamplesEveryRunningSupervisorInPassesAnIntervalApart) {
    const auto run =
        run_triage(CARD, {"--progress", "--samples", "3", "--interval", "100ms", "--json"});
    ASSERT_TRUE(run.card);
    const auto reads = program_counter_reads(*run.card);
    // Three passes over the 1469 running supervisors, each in the walk's order; stopped and
    // inactive supervisors are not sampled.
    ASSERT_EQ(reads.size(), 3U * 1469U);
    for (std::size_t i = 0; i < 1469; ++i) {
        EXPECT_EQ(reads[1469 + i].tile, reads[i].tile) << i;
        EXPECT_EQ(reads[2 * 1469 + i].tile, reads[i].tile) << i;
        EXPECT_NE(reads[i].tile, 64);
        EXPECT_NE(reads[i].tile, 66);
        EXPECT_NE(reads[i].tile, 130);
    }
    // The first tile's samples lie at least an interval apart.
    EXPECT_GE(reads[1469].time_ns - reads[0].time_ns, 95'000'000U);
    EXPECT_GE(reads[2 * 1469].time_ns - reads[1469].time_ns, 95'000'000U);
    EXPECT_EQ(run.card->counters().stops, 3U * 1469U);
    expect_card_unchanged(run);

    const auto objects = expected::after_run_and_card(run.out);
    ASSERT_EQ(objects_of_type(run.out, "tile").size(), 1472U);
    EXPECT_NE(objects[2].find(R"("pc_samples":null,"pc_samples_hex":null,"progressing":null)"),
              std::string::npos)
        << objects[2];
    EXPECT_NE(objects[5].find(R"("pc_samples":null,"pc_samples_hex":null,"progressing":null)"),
              std::string::npos)
        << objects[5];
    EXPECT_NE(objects.back().find(R"("progress":{"samples":3,"interval_ms":100,"sampled":1469,)"),
              std::string::npos)
        << objects.back();
}

// A pass that takes longer than the interval (here one stop that stalls) must not bring any
// supervisor's samples closer together than the interval in the passes after it.
TEST(Progress, APassLongerThanTheIntervalKeepsEverySupervisorsSamplesAnIntervalApart) {
    // The last tile of the walk: its second TDI_STATUS read is the stop of its first sample.
    const auto run = run_triage(CARD + "tile logical 1471 stall status 2 300\n",
                                {"--progress", "--samples", "3", "--interval", "100ms", "--json"});
    ASSERT_TRUE(run.card);
    const auto reads = program_counter_reads(*run.card);
    ASSERT_EQ(reads.size(), 3U * 1469U);
    std::map<std::uint16_t, std::uint64_t> last_read;
    std::size_t closer = 0;
    for (const auto& read : reads) {
        const auto previous = last_read.find(read.tile);
        if (previous != last_read.end() && read.time_ns - previous->second < 100'000'000U) {
            ++closer;
        }
        last_read[read.tile] = read.time_ns;
    }
    EXPECT_EQ(closer, 0U) << "samples of one supervisor less than 100 ms apart";
    expect_card_unchanged(run);
}

// A card whose program counters never move flags every running supervisor, and none other.
TEST(Progress, SupervisorsWhoseCounterStaysAreFlagged) {
    const auto run = run_triage(CARD + "default pc-step 0\n",
                                {"--progress", "--samples", "2", "--interval", "0ms", "--json"});
    EXPECT_EQ(run.status, FLAGGED);
    const auto objects = expected::after_run_and_card(run.out);
    ASSERT_EQ(objects_of_type(run.out, "tile").size(), 1472U);
    EXPECT_EQ(objects[1], expected::tile_object({.logical = 1,
                                                 .pc_samples = "[65600,65600]",
                                                 .progressing = "false",
                                                 .flags = {"not_progressing"}}));
    EXPECT_NE(objects.back().find(R"("sampled":1469,"not_progressing":1469,"not_sampled":[]})"),
              std::string::npos)
        << objects.back();
}

// The simulated card moves a running context's program counter on every resume, by its step.
TEST(Progress, MovingSupervisorsPassAndStuckOnesAreFlagged) {
    const auto run = run_triage(IDLE_CARD +
                                    "default pc-step 4\n"
                                    "tile 64 context 0 pc 0x1000\n"  // logical 2, stuck
                                    "tile 64 context 0 stuck\n"
                                    "tile 66 context 0 pc 0x2000\n"   // logical 3, moving
                                    "tile 130 context 0 pc 0x3000\n"  // logical 5, moves by 8
                                    "tile 130 context 0 pc-step 8\n",
                                {"--progress", "--samples", "3", "--interval", "0ms", "--json"});
    EXPECT_EQ(run.status, FLAGGED);
    const auto objects = expected::after_run_and_card(run.out);
    ASSERT_EQ(objects_of_type(run.out, "tile").size(), 1472U);
    EXPECT_EQ(objects[2], expected::tile_object({.logical = 2,
                                                 .pc_samples = "[4096,4096,4096]",
                                                 .progressing = "false",
                                                 .flags = {"not_progressing"}}));
    EXPECT_EQ(objects[3],
              expected::tile_object(
                  {.logical = 3, .pc_samples = "[8192,8196,8200]", .progressing = "true"}));
    EXPECT_EQ(objects[5],
              expected::tile_object(
                  {.logical = 5, .pc_samples = "[12288,12296,12304]", .progressing = "true"}));
    EXPECT_NE(objects.back().find(R"("sampled":1472,"not_progressing":1,"not_sampled":[]})"),
              std::string::npos)
        << objects.back();
    expect_card_unchanged(run);
}

const std::vector<std::string> TWO_SAMPLES = {"--progress", "--samples", "2", "--interval", "0ms"};

// A card that sends SIGTERM in the second pass of samples, inside logical 100's bracket (the
// walk's 4416 direct reads, then 25 accesses a sample).
std::string stopped_mid_sampling() {
    constexpr int DIRECT_READS = 3 * 1472;
    constexpr int SAMPLE = 25;
    return IDLE_CARD + "default pc-step 4\n" +
           fmt::format("interrupt SIGTERM at {}\n",
                       DIRECT_READS + 1472 * SAMPLE + 100 * SAMPLE + 5);
}

// The run writes what it gathered, every output saying that it was interrupted, and then ends
// by the signal.
TEST(Progress, ARunStoppedMidSamplingKeepsWhatItGathered) {
    const std::string card = stopped_mid_sampling();
    const std::vector<std::string> sampling = TWO_SAMPLES;
    std::string not_read;
    for (int logical = 101; logical < 1472; ++logical) {
        not_read += (not_read.empty() ? "" : ",") + std::to_string(logical);
    }
    const TemporaryDirectory directory;
    const std::string output = directory.file("partial.prom");

    struct OutputCase {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> says;  // parts of the output
        bool to_file;
    };
    const OutputCase cases[] = {
        {"text",
         {},
         {"not progressing: 0 of 101 running supervisors (2 samples, 0 ms apart)\n"
          "  not sampled: logical 101, 102, 103, 104, 105, 106, 107, 108 and 1363 more\n",
          "\nunreadable: 0 tiles\ninterrupted by SIGTERM: 1371 tiles not read in full\n"
          "  logical 101–1471\n"},
         false},
        {"JSON Lines",
         {"--json"},
         {// A supervisor sampled twice, one sampled once.
          expected::tile_object({.logical = 100, .pc_samples = "[0,4]", .progressing = "true"}),
          expected::tile_object({.logical = 101, .pc_samples = "[0]", .progressing = "null"}),
          R"(,"interrupted":{"signal":"SIGTERM","tiles_not_read":[)" + not_read + "]}}\n"},
         false},
        // Metrics of a card read in part would understate: the card counts as not read.
        {"OpenMetrics into a file",
         {"--openmetrics", "--output", output},
         {"vek_triage_up{device=\"/dev/vek0\"} 0\n",
          "vek_triage_read_failure{device=\"/dev/vek0\",reason=\"interrupted\"} 1\n"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = sampling;
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = run_triage(card, arguments);
        EXPECT_EQ(run.status, 128 + SIGTERM);
        EXPECT_EQ(run.err, "Error: interrupted by SIGTERM\n");
        std::string written = run.out;
        if (c.to_file) {
            EXPECT_EQ(run.out, "");
            std::ifstream in(output);
            written.assign(std::istreambuf_iterator<char>(in), {});
            EXPECT_TRUE(written.ends_with("# EOF\n")) << written;
        }
        for (const std::string& part : c.says) {
            EXPECT_NE(written.find(part), std::string::npos) << part << "\n" << written;
        }
        expect_card_unchanged(run);
    }
}

// A snapshot of a run stopped mid-sampling reads back as it was written: the text is what the
// live run printed, JSON Lines the same objects, and the reading back is not interrupted but
// ends with the status of a card not read in full.
TEST(Progress, TheSnapshotOfARunStoppedMidSamplingReadsBack) {
    const std::string card = stopped_mid_sampling();
    const std::vector<std::string> sampling = TWO_SAMPLES;
    const TemporaryDirectory directory;
    const std::string snapshot = directory.file("partial.jsonl");
    auto with_json = sampling;
    with_json.push_back("--json");
    const auto saved = run_triage(card, with_json);
    ASSERT_EQ(saved.status, 128 + SIGTERM);
    std::ofstream(snapshot) << saved.out;

    const auto live_text = run_triage(card, sampling);
    const auto text = run_triage(IDLE_CARD, {"--from", snapshot});
    // Tiles were not read: the card is not said to be clean, whatever the others showed.
    EXPECT_EQ(text.status, FAILED);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out, live_text.out);
    const auto json = run_triage(IDLE_CARD, {"--from", snapshot, "--json"});
    EXPECT_EQ(json.status, FAILED);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(expected::after_run_and_card(json.out), expected::after_run_and_card(saved.out));
    // No card is touched.
    for (const auto* run : {&text, &json}) {
        ASSERT_TRUE(run->card);
        EXPECT_EQ(run->card->counters().accesses, 0U);
    }
}

}  // namespace
}  // namespace vek_triage::end_to_end
