// vek-triage over several cards of one host, each a kept simulated card served at a node of its
// own: every output names each card, one card held by another run or failing does not stop the
// others and has its own status, --all finds the nodes, and a signal or a kill during the second
// card leaves every card as loaded or repaired by the next run.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kept_card_runs.hpp"
#include "vek_sim/node_in_process.hpp"
#include "vek_sim/process.hpp"

namespace vek_triage::end_to_end {
namespace {

using vek_sim::testing::CardAt;
using vek_sim::testing::NodeInThisProcess;

// Three cards of one host: a healthy one, the demo card, and the hung one.
struct Host {
    TemporaryDirectory nodes;
    std::vector<std::unique_ptr<KeptCard>> cards;
    std::vector<std::string> paths;

    explicit Host(const std::vector<std::string>& scenarios) {
        for (std::size_t i = 0; i < scenarios.size(); ++i) {
            cards.push_back(std::make_unique<KeptCard>(scenarios[i]));
            paths.push_back(nodes.file(fmt::format("vek{}", i)));
        }
    }
    [[nodiscard]] std::vector<CardAt> served() const {
        std::vector<CardAt> all;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            all.push_back({cards[i].get(), paths[i]});
        }
        return all;
    }
    // --device for every card, then `more`.
    [[nodiscard]] std::vector<std::string> arguments(std::vector<std::string> more) const {
        std::vector<std::string> all;
        for (const auto& path : paths) {
            all.insert(all.end(), {"--device", path});
        }
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    void expect_every_card_as_loaded() const {
        for (const auto& card : cards) {
            expect_as_loaded(card->open());
        }
    }
};

std::vector<std::string> three_cards() {
    return {IDLE_CARD, example_card("stopped-supervisors.card"), example_card("hung.card")};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(TriageFleet, EveryOutputNamesEachCard) {
    struct OutputCase {
        std::vector<std::string> arguments;
        // What names the card whose node is {}: once per card, or once per flagged tile too.
        std::string naming;
        std::vector<std::size_t> times;  // per card
    };
    const OutputCase cases[] = {
        {{}, "vek-triage: {}: 1472 tiles, ", {1, 1, 1}},
        {{"--json"}, R"({{"type":"summary","device":"{}",)", {1, 1, 1}},
        {{"--openmetrics"}, R"(vek_triage_up{{device="{}"}} 1)", {1, 1, 1}},
        // The flagged tiles' series: none on the healthy card, 8 on the demo card, and on the
        // hung one a series per condition of its flagged tiles: 8 receive errors, 9 tiles with
        // exchange state, 2 stopped supervisors.
        {{"--openmetrics"}, R"(vek_triage_tile_condition{{device="{}",)", {0, 8, 19}},
    };
    const Host host(three_cards());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.naming);
        const Ending ending = run_to_end(TRIAGE, host.served(), host.arguments(c.arguments));
        EXPECT_TRUE(exited_with(ending.wait_status, FLAGGED)) << ending.wait_status << ending.err;
        EXPECT_EQ(ending.err, "");
        for (std::size_t i = 0; i < host.paths.size(); ++i) {
            EXPECT_EQ(occurrences(ending.out, fmt::format(fmt::runtime(c.naming), host.paths[i])),
                      c.times[i])
                << host.paths[i] << "\n"
                << ending.out;
        }
        host.expect_every_card_as_loaded();
    }
    // Text: a section per card, in the order given, a blank line between two.
    const Ending text = run_to_end(TRIAGE, host.served(), host.arguments({}));
    const auto first = text.out.find("vek-triage: " + host.paths[0]);
    const auto second = text.out.find("\n\nvek-triage: " + host.paths[1]);
    const auto third = text.out.find("\n\nvek-triage: " + host.paths[2]);
    EXPECT_EQ(first, 0U);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);
}

TEST(TriageFleet, ACardHeldByAnotherRunGivesTheBusyStatusAndTheOthersAreStillReported) {
    const Host host({IDLE_CARD, IDLE_CARD, IDLE_CARD});
    NodeInThisProcess other_run(*host.cards[1], host.paths[1]);
    ASSERT_EQ(::flock(other_run.fd(), LOCK_EX | LOCK_NB), 0);
    const std::string report = fmt::format(
        "Error: read VEK card {0}\n\nCaused by:\n    0: VEK device {0} is in use by another "
        "run\n    1: still locked after waiting 2 s\n",
        host.paths[1]);

    const Ending text = run_to_end(TRIAGE, host.served(), host.arguments({}));
    EXPECT_TRUE(exited_with(text.wait_status, CARD_BUSY)) << text.wait_status;
    EXPECT_EQ(text.err, report);
    EXPECT_EQ(occurrences(text.out, "1472 tiles, 0 flagged"), 2U) << text.out;
    EXPECT_NE(text.out.find(fmt::format(
                  "\n\nvek-triage: {0}: not read: VEK device {0} is in use by another run: still "
                  "locked after waiting 2 s\n\n",
                  host.paths[1])),
              std::string::npos)
        << text.out;

    const Ending metrics = run_to_end(TRIAGE, host.served(), host.arguments({"--openmetrics"}));
    EXPECT_TRUE(exited_with(metrics.wait_status, CARD_BUSY)) << metrics.wait_status;
    EXPECT_EQ(metrics.err, report);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(metrics.out.find(fmt::format("vek_triage_up{{device=\"{}\"}} {}\n", host.paths[i],
                                               i == 1 ? 0 : 1)),
                  std::string::npos)
            << metrics.out;
    }
    EXPECT_NE(metrics.out.find(fmt::format(
                  "vek_triage_read_failure{{device=\"{}\",reason=\"busy\"}} 1\n", host.paths[1])),
              std::string::npos);
    EXPECT_EQ(occurrences(metrics.out, "vek_triage_last_success_timestamp_seconds{"), 2U);
    // The held card was never touched.
    EXPECT_EQ(host.cards[1]->open().counters().accesses, 0U);
    host.expect_every_card_as_loaded();
}

TEST(TriageFleet, ACardThatCannotBeOpenedFailsAloneWithItsReasonAndStatus) {
    struct FailingCase {
        const char* name;
        std::string scenario;  // of the second card
        bool missing_node;     // the second --device names no node at all
        std::string reason;    // in the metrics
        std::string cause;     // the report's innermost cause
    };
    const FailingCase cases[] = {
        {"open refused", IDLE_CARD + "fault open EACCES\n", false, "failed",
         "Permission denied (os error 13)"},
        {"no node", IDLE_CARD, true, "missing", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Host host({IDLE_CARD, c.scenario, example_card("hung.card")});
        auto arguments = host.arguments({"--openmetrics"});
        const std::string second = c.missing_node ? host.nodes.file("vek7") : host.paths[1];
        arguments[3] = second;
        const Ending ending = run_to_end(TRIAGE, host.served(), arguments);
        // A failed card outweighs the flagged tiles of the hung one.
        EXPECT_TRUE(exited_with(ending.wait_status, FAILED)) << ending.wait_status;
        EXPECT_EQ(ending.err, fmt::format("Error: read VEK card {}\n\nCaused by:\n    0: open VEK "
                                          "device: {}\n    1: {}\n",
                                          second, c.cause, c.cause));
        EXPECT_NE(ending.out.find(fmt::format("vek_triage_up{{device=\"{}\"}} 0\n", second)),
                  std::string::npos);
        EXPECT_NE(
            ending.out.find(fmt::format(
                "vek_triage_read_failure{{device=\"{}\",reason=\"{}\"}} 1\n", second, c.reason)),
            std::string::npos)
            << ending.out;
        EXPECT_NE(ending.out.find(fmt::format("vek_triage_up{{device=\"{}\"}} 1\n", host.paths[2])),
                  std::string::npos);
        EXPECT_NE(
            ending.out.find(fmt::format("vek_triage_tile_condition{{device=\"{}\"", host.paths[2])),
            std::string::npos);
        host.expect_every_card_as_loaded();
    }
}

// The metrics of two runs differ in when each card was read and how long it was held; the rest
// is the same.
std::string without_read_times(const std::string& metrics) {
    std::string kept;
    for (const auto& line : lines(metrics)) {
        if (!line.starts_with("vek_triage_last_success_timestamp_seconds{") &&
            !line.starts_with("vek_triage_walk_duration_seconds{")) {
            kept += line + "\n";
        }
    }
    return kept;
}

TEST(TriageFleet, ASnapshotOfSeveralCardsRendersEachAsTheLiveRunDid) {
    const std::vector<std::string> scenarios = {IDLE_CARD + "default pc-step 4\n",
                                                IDLE_CARD + "fault open EACCES\n",
                                                example_card("hung.card")};
    const Host host(scenarios);
    const auto reload = [&] {
        for (std::size_t i = 0; i < scenarios.size(); ++i) {
            host.cards[i]->reload(scenarios[i]);
        }
    };
    const std::vector<std::string> walk = {"--progress", "--samples", "2",
                                           "--interval", "0ms",       "--workers"};
    const auto live_run = [&](std::vector<std::string> more) {
        reload();
        more.insert(more.begin(), walk.begin(), walk.end());
        return run_to_end(TRIAGE, host.served(), host.arguments(more));
    };
    const Ending saved = live_run({"--json"});
    ASSERT_TRUE(exited_with(saved.wait_status, FAILED)) << saved.err;
    const std::string snapshot = host.nodes.file("cards.jsonl");
    std::ofstream(snapshot, std::ios::binary) << saved.out;

    // The card that could not be read is reported from its record, with the run's status.
    const std::string report = fmt::format(
        "Error: read VEK card {}\n\nCaused by:\n    open VEK device: Permission denied (os error "
        "13): Permission denied (os error 13)\n",
        host.paths[1]);
    for (const auto& output : std::vector<std::vector<std::string>>{
             {}, {"--flagged-tiles"}, {"--openmetrics"}, {"--json"}}) {
        SCOPED_TRACE(testing::PrintToString(output));
        const Ending live = output == std::vector<std::string>{"--json"} ? saved : live_run(output);
        reload();
        std::vector<std::string> from_arguments = {"--from", snapshot};
        from_arguments.insert(from_arguments.end(), output.begin(), output.end());
        const Ending from = run_to_end(TRIAGE, host.served(), from_arguments);
        EXPECT_TRUE(exited_with(from.wait_status, FAILED)) << from.wait_status;
        EXPECT_EQ(from.err, report);
        if (output == std::vector<std::string>{"--openmetrics"}) {
            EXPECT_EQ(without_read_times(from.out), without_read_times(live.out));
            EXPECT_EQ(occurrences(from.out, "vek_triage_walk_duration_seconds{"), 2U);
        } else if (output == std::vector<std::string>{"--json"}) {
            const auto end = saved.out.find("}\n");
            std::string expected = saved.out;
            expected.insert(end, ",\"read_from\":\"" + snapshot + "\"");
            EXPECT_EQ(from.out, expected);
        } else {
            EXPECT_EQ(from.out, live.out);
        }
        for (const auto& card : host.cards) {
            EXPECT_EQ(card->open().counters().accesses, 0U);
        }
    }

    // A picture is of one card.
    const Ending svg = run_to_end(TRIAGE, host.served(),
                                  {"--from", snapshot, "--svg", host.nodes.file("map.svg")});
    EXPECT_TRUE(exited_with(svg.wait_status, USAGE_ERROR));
    EXPECT_EQ(svg.err, "Error: snapshot " + snapshot + ": it holds 3 cards, and --svg draws one\n");
    EXPECT_FALSE(std::filesystem::exists(host.nodes.file("map.svg")));
}

TEST(TriageFleet, AllFindsTheCardNodesOfTheDirectoryInTheOrderOfTheirNumbers) {
    const Host host({IDLE_CARD, IDLE_CARD, IDLE_CARD});
    // Character devices named vekN count; so does a link to one. The simulated cards' nodes are
    // links to /dev/null, which the stand-in serves by their path.
    const std::string vek10 = host.nodes.file("vek10");
    std::vector<CardAt> served = host.served();
    served[1].node = vek10;
    for (const auto& node : {host.paths[0], vek10, host.paths[2], host.nodes.file("vekx")}) {
        ASSERT_EQ(::symlink("/dev/null", node.c_str()), 0) << node;
    }
    // Neither a regular file nor a directory is a card, whatever its name.
    ASSERT_EQ(::close(::open(host.nodes.file("vek3").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(::mkdir(host.nodes.file("vek4").c_str(), 0700), 0);
    const std::string directory = std::filesystem::path(host.paths[0]).parent_path().string();

    ::setenv("VEK_TRIAGE_DEVICE_DIRECTORY", directory.c_str(), 1);
    const Ending ending = run_to_end(TRIAGE, served, {"--all", "--json"});
    ::unsetenv("VEK_TRIAGE_DEVICE_DIRECTORY");
    EXPECT_TRUE(exited_with(ending.wait_status, NOTHING_FLAGGED)) << ending.err;
    std::vector<std::string> devices;
    for (const auto& line : lines(ending.out)) {
        if (line.starts_with(R"({"type":"summary","device":")")) {
            devices.push_back(line.substr(28, line.find('"', 28) - 28));
        }
    }
    EXPECT_EQ(devices, (std::vector<std::string>{host.paths[0], host.paths[2], vek10}));
    host.expect_every_card_as_loaded();

    // A directory without a card node: nothing to read is a failure of the run.
    const TemporaryDirectory empty;
    const std::string nowhere = std::filesystem::path(empty.file("x")).parent_path().string();
    ::setenv("VEK_TRIAGE_DEVICE_DIRECTORY", nowhere.c_str(), 1);
    const Ending none = run_to_end(TRIAGE, served, {"--all"});
    ::unsetenv("VEK_TRIAGE_DEVICE_DIRECTORY");
    EXPECT_TRUE(exited_with(none.wait_status, FAILED));
    EXPECT_EQ(none.err, fmt::format("Error: no VEK card found in {} (no character device named "
                                    "vekN)\n",
                                    nowhere));
    EXPECT_EQ(none.out, "");
}

TEST(TriageFleet, ProgressSamplesInterleaveAcrossTheCards) {
    const Host host({IDLE_CARD + "default pc-step 4\n", IDLE_CARD + "default pc-step 4\n"});
    const Ending ending =
        run_to_end(TRIAGE, host.served(), host.arguments({"--progress", "--samples", "3"}));
    EXPECT_TRUE(exited_with(ending.wait_status, NOTHING_FLAGGED)) << ending.err;
    // The second card's first sample comes before the first card's last: the cards' passes
    // take turns instead of one card's samples waiting for the other's.
    const auto first = host.cards[0]->open();
    const auto second = host.cards[1]->open();
    ASSERT_GT(first.accesses().size(), static_cast<std::size_t>(DIRECT_READS));
    ASSERT_GT(second.accesses().size(), static_cast<std::size_t>(DIRECT_READS));
    EXPECT_LT(second.accesses()[DIRECT_READS].time_ns, first.accesses().back().time_ns);
    EXPECT_EQ(first.counters().accesses, second.counters().accesses);
    expect_as_loaded(first);
    expect_as_loaded(second);
}

TEST(TriageFleet, ASignalDuringTheSecondCardLeavesEveryCardAsLoadedAndEndsByIt) {
    struct SignalCase {
        std::vector<std::string> arguments;
        int access;       // of the second card, where it sends SIGINT
        int third_reads;  // what the run read of the third card by then
        // What the output says of each card, in order.
        std::vector<std::string> cards_say;
    };
    const std::string whole = "unreadable: 0 tiles\n\n";
    const std::string none_whole =
        "interrupted by SIGINT: 1472 tiles not read in full\n  logical 0–1471\n";
    const std::string not_reached = ": not read: interrupted by SIGINT\n";
    const SignalCase cases[] = {
        // In the second card's direct reads, while the first is released; in a worker's bracket:
        // the third card is never reached.
        {{},
         1000,
         0,
         {whole, "interrupted by SIGINT: 1139 tiles not read in full\n  logical 333–1471\n",
          not_reached}},
        {{"--workers"}, DIRECT_READS + 2, 0, {whole, none_whole, not_reached}},
        // In the second card's first sample, with the first card still held for its samples and
        // the third read directly, waiting for its own: no card got every sample.
        {{"--progress", "--interval", "0ms"},
         DIRECT_READS + 11,
         DIRECT_READS,
         {none_whole, none_whole, none_whole}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at access " << c.access);
        const Host host(
            {IDLE_CARD, IDLE_CARD + fmt::format("interrupt SIGINT at {}\n", c.access), IDLE_CARD});
        const Ending ending = run_to_end(TRIAGE, host.served(), host.arguments(c.arguments));
        EXPECT_TRUE(killed_by(ending.wait_status, SIGINT)) << ending.wait_status;
        EXPECT_EQ(ending.err, "Error: interrupted by SIGINT\n");
        // Every card's section, as far as it was read, is written first.
        std::size_t at = 0;
        for (std::size_t card = 0; card < 3; ++card) {
            at = ending.out.find(host.paths[card], at);
            ASSERT_NE(at, std::string::npos) << card << "\n" << ending.out;
            at = ending.out.find(c.cards_say[card], at);
            ASSERT_NE(at, std::string::npos) << card << "\n" << ending.out;
        }
        // And no card a second time.
        EXPECT_EQ(occurrences(ending.out, "interrupted by SIGINT"),
                  static_cast<std::size_t>(
                      std::count_if(c.cards_say.begin(), c.cards_say.end(), [](const auto& says) {
                          return says.find("interrupted by SIGINT") != std::string::npos;
                      })));
        EXPECT_EQ(host.cards[1]->open().header().interrupt.sent, 1U);
        EXPECT_EQ(host.cards[2]->open().counters().accesses,
                  static_cast<std::uint64_t>(c.third_reads));
        host.expect_every_card_as_loaded();
    }
}

TEST(TriageFleet, AKillDuringTheSecondCardIsRepairedByTheNextRun) {
    // Killed inside the second card's first sample, after its stop request: the first card is
    // held too, with no bracket open.
    const int access = DIRECT_READS + 3;
    const Host host(
        {IDLE_CARD + "default pc-step 4\n",
         IDLE_CARD + fmt::format("default pc-step 4\ninterrupt SIGKILL at {}\n", access)});
    const auto arguments = host.arguments({"--progress", "--interval", "0ms"});
    CommandProcess killed(TRIAGE, host.served(), arguments);
    EXPECT_TRUE(killed_by(killed.wait(), SIGKILL));
    EXPECT_EQ(host.cards[1]->open().counters().accesses, static_cast<std::uint64_t>(access));
    EXPECT_FALSE(host.cards[1]->open().check().empty());

    const Ending next = run_to_end(TRIAGE, host.served(), arguments);
    EXPECT_TRUE(exited_with(next.wait_status, NOTHING_FLAGGED)) << next.err;
    EXPECT_EQ(next.err, fmt::format("Note: closed the context bracket that run {} left open on "
                                    "physical tile 0 context 0: TDI_RUN_BREAK put back "
                                    "(0x00000000), context resumed\n",
                                    killed.pid()));
    host.expect_every_card_as_loaded();
}

TEST(TriageFleet, AReaderThatLeavesEarlyEndsTheRunQuietlyWithEveryCardReleased) {
    const Host host(three_cards());
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    // The reader is gone before the run writes.
    ::close(pipe_ends[0]);
    CommandProcess triage(TRIAGE, host.served(), host.arguments({"--json"}),
                          {.output_fd = pipe_ends[1]});
    ::close(pipe_ends[1]);
    EXPECT_TRUE(killed_by(triage.wait(), SIGPIPE));
    EXPECT_EQ(triage.err(), "");
    host.expect_every_card_as_loaded();
    // No lock is left behind: the next run reads every card at once.
    const Ending next = run_to_end(TRIAGE, host.served(), host.arguments({}));
    EXPECT_TRUE(exited_with(next.wait_status, FLAGGED)) << next.err;
}

TEST(TriageFleet, TheRunnerServesSeveralCardsAndReportsEach) {
    const TemporaryDirectory directory;
    const std::string first = directory.file("vek0");
    const std::string second = directory.file("vek1");
    const std::string examples = VEK_SIM_EXAMPLES;
    const auto ran =
        vek_sim::run_process({{VEK_SIM_RUNNER, "--summary", "--node", first,
                               examples + "/idle.card", "--card", second, examples + "/hung.card",
                               "--", VEK_TRIAGE, "--device", first, "--device", second, "--json"}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_status, FLAGGED) << ran->err;
    EXPECT_EQ(occurrences(ran->out, R"({"type":"summary","device":")" + first), 1U);
    EXPECT_EQ(occurrences(ran->out, R"({"type":"summary","device":")" + second), 1U);
    // Each card's own summary: the first card's as always, then each further card's under its
    // node.
    EXPECT_EQ(occurrences(ran->err, "check: the card is as loaded\n"), 2U) << ran->err;
    EXPECT_NE(ran->err.find("card " + second + ":\nsummary: "), std::string::npos) << ran->err;
}

}  // namespace
}  // namespace vek_triage::end_to_end
