// Runs that share a card: a second run while one holds the card, and the run after one that was
// killed inside a context bracket.

#include <gtest/gtest.h>
#include <sys/file.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>

#include "expected_texts.hpp"
#include "tool_process.hpp"
#include "vek_driver/bracket_record.hpp"
#include "vek_session/record_file.hpp"
#include "vek_sim/node_in_process.hpp"

namespace exchange_live_state::end_to_end {
namespace {

using namespace std::chrono_literals;

const std::string SMALL_IDLE_CARD = "tiles 8\nlog-capacity 4096\n" + IDLE_CARD;
const std::string TILE_0_LINE = expected::supervisor_line({.logical = 0, .physical = 0}) + "\n";
const std::string WORKERS_OF_TILE_0 = [] {
    std::string all;
    for (std::uint32_t worker = 1; worker <= 6; ++worker) {
        all += expected::worker_line({.logical = 0, .worker = worker}) + "\n";
    }
    return all;
}();

using vek_sim::testing::NodeInThisProcess;

// Where a run keeps the bracket record of the card behind the node.
std::string record_path(const NodeInThisProcess& node) {
    return vek_session::default_record_directory() + "/" +
           vek_session::record_file_name(node.identity());
}

TEST(CardSharing, ASecondRunIsRefusedAfterWaitingAndTouchesNoRegister) {
    const KeptCard card(SMALL_IDLE_CARD);
    NodeInThisProcess other_run(card);
    ASSERT_EQ(::flock(other_run.fd(), LOCK_EX | LOCK_NB), 0);

    const auto started = std::chrono::steady_clock::now();
    const Ending refused = run_to_end(card, {"--tile", "0"});
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(exited_with(refused.wait_status, 1)) << refused.wait_status;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "Error: VEK device /dev/vek0 is in use by another run\n\nCaused by:\n"
              "    still locked after waiting 2 s\n");
    const vek_sim::Card after = card.open();
    EXPECT_EQ(after.counters().accesses, 0U);
    // Nor did it map the window or send a request: the holder's view of the card is as it was.
    std::vector<vek_sim::DriverCall> calls;
    for (const auto& call : after.driver_calls()) {
        if (call.pid != ::getpid()) {
            calls.push_back(call.call);
        }
    }
    EXPECT_EQ(calls, (std::vector{vek_sim::DriverCall::Open, vek_sim::DriverCall::Close}));
}

TEST(CardSharing, ASecondRunWaitsForAFirstThatEndsInTime) {
    const KeptCard card(SMALL_IDLE_CARD);
    NodeInThisProcess other_run(card);
    ASSERT_EQ(::flock(other_run.fd(), LOCK_EX | LOCK_NB), 0);
    ToolProcess tool(card, {"--tile", "0"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(card.open().counters().accesses, 0U) << "it went on while the card was held";
    other_run.close();
    const int status = tool.wait();
    EXPECT_TRUE(exited_with(status, 0)) << tool.err();
    EXPECT_EQ(tool.out(), TILE_0_LINE);
    EXPECT_EQ(tool.err(), "");
    expect_as_loaded(card.open());
}

TEST(CardSharing, TwoRunsStartedTogetherTakeTurnsAndLeaveTheCardAsLoaded) {
    // Every instruction stays busy for a while, so that each run holds the card for long
    // enough that the other one starts meanwhile, and its brackets would overlap.
    const std::string card_text = SMALL_IDLE_CARD +
                                  "tile 0 busy 5000\ntile 0 context 0..6 "
                                  "stop-delay 500\n";
    for (const bool workers_first : {false, true}) {
        SCOPED_TRACE(workers_first ? "workers first" : "supervisor first");
        const KeptCard card(card_text);
        const std::vector<std::string> supervisor = {"--tile", "0"};
        const std::vector<std::string> workers = {"--workers", "--tile", "0"};
        ToolProcess first(card, workers_first ? workers : supervisor);
        ToolProcess second(card, workers_first ? supervisor : workers);
        int status = 0;
        EXPECT_EQ(::waitpid(first.pid(), &status, WNOHANG), 0) << "over before the other began";
        const int first_status = first.wait();
        const int second_status = second.wait();
        EXPECT_TRUE(exited_with(first_status, 0)) << first.err();
        EXPECT_TRUE(exited_with(second_status, 0)) << second.err();
        EXPECT_EQ(first.out(), workers_first ? WORKERS_OF_TILE_0 : TILE_0_LINE);
        EXPECT_EQ(second.out(), workers_first ? TILE_0_LINE : WORKERS_OF_TILE_0);
        EXPECT_EQ(first.err() + second.err(), "");
        expect_as_loaded(card.open());
    }
}

// What the run after a killed one says, by where the first was killed.
std::string note_after_kill(bool workers, int access, pid_t killed) {
    const std::string bracket =
        fmt::format("the context bracket that run {} left open on physical tile 0 context {}",
                    killed, workers ? 1 : 0);
    const std::string released = "TDI_RUN_BREAK put back (0x00000000), context resumed";
    // Accesses of the first special-register bracket of `--tile 0` (5 to 29) and of the first M
    // register bracket of `--workers --tile 0` (26 to 36).
    const int stop_request = workers ? 28 : 7;
    const int resume = workers ? 36 : 29;
    const bool m0_held = !workers && access >= 14 && access <= 27;
    if (access < stop_request) {
        return "";
    }
    if (access == resume) {
        return "Note: discarded the record of " + bracket +
               ": the context is in state 1, not stopped; nothing written\n";
    }
    return "Note: closed " + bracket + ": " +
           (m0_held ? "M register 0 put back (0x00000000), " : "") + released + "\n";
}

TEST(CardSharing, ARunKilledInsideABracketIsRepairedByTheNext) {
    struct Bracket {
        bool workers;
        int first;
        int last;
    };
    for (const Bracket& bracket : {Bracket{false, 5, 29}, Bracket{true, 26, 36}}) {
        const std::vector<std::string> arguments =
            bracket.workers ? std::vector<std::string>{"--workers", "--tile", "0"}
                            : std::vector<std::string>{"--tile", "0"};
        for (int access = bracket.first; access <= bracket.last; ++access) {
            SCOPED_TRACE(::testing::Message() << (bracket.workers ? "M register" : "special")
                                              << " bracket, killed at access " << access);
            const KeptCard card(SMALL_IDLE_CARD + fmt::format("interrupt SIGKILL at {}\n", access));
            const NodeInThisProcess node(card);
            ToolProcess killed(card, arguments);
            EXPECT_TRUE(killed_by(killed.wait(), SIGKILL));
            EXPECT_EQ(card.open().counters().accesses, static_cast<std::uint64_t>(access));

            const Ending next = run_to_end(card, arguments);
            EXPECT_TRUE(exited_with(next.wait_status, 0)) << next.err;
            EXPECT_EQ(next.out, bracket.workers ? WORKERS_OF_TILE_0 : TILE_0_LINE);
            EXPECT_EQ(next.err, note_after_kill(bracket.workers, access, killed.pid()));
            expect_as_loaded(card.open());
            EXPECT_FALSE(std::filesystem::exists(record_path(node)));
        }
    }
}

TEST(CardSharing, ARecordWhoseCardWasReloadedIsDiscardedUntouched) {
    // Killed with M register 0 held; then the card is loaded afresh.
    const KeptCard card(SMALL_IDLE_CARD + "interrupt SIGKILL at 20\n");
    ToolProcess killed(card, {"--tile", "0"});
    EXPECT_TRUE(killed_by(killed.wait(), SIGKILL));
    {
        vek_sim::Card reloaded = card.open();
        EXPECT_FALSE(reloaded.check().empty()) << "the killed run changed nothing";
        for (std::uint32_t t = 0; t < reloaded.tile_count(); ++t) {
            reloaded.tile(t) = reloaded.initial_tile(t);
        }
        reloaded.clear_log();
    }

    const Ending next = run_to_end(card, {"--tile", "0"});
    EXPECT_TRUE(exited_with(next.wait_status, 0)) << next.err;
    EXPECT_EQ(next.out, TILE_0_LINE);
    EXPECT_EQ(next.err, fmt::format("Note: discarded the record of the context bracket that run {} "
                                    "left open on physical tile 0 context 0: TDI_RUN_BREAK is "
                                    "0x00000000, not 0x00000001 as that run left it; nothing "
                                    "written\n",
                                    killed.pid()));
    const vek_sim::Card after = card.open();
    // The two reads, then the scan's own 54 accesses.
    const auto accesses = after.accesses();
    ASSERT_EQ(accesses.size(), 2U + 54U);
    EXPECT_EQ(accesses[0].reg, 0U);
    EXPECT_EQ(accesses[1].reg, 1U);
    EXPECT_EQ(accesses[0].flags & vek_sim::ACCESS_WRITE, 0U);
    EXPECT_EQ(accesses[1].flags & vek_sim::ACCESS_WRITE, 0U);
    expect_as_loaded(after);
}

// A record proves that it belongs to the card as it is now before anything is written: a card
// whose context shows stopped with its run break set, as the killed run left its own, is still
// another card when it was loaded since, when M register 0 holds what that run did not leave
// there, or when the record comes from before the system started.
TEST(CardSharing, ARecordOfAnotherCardIsDiscardedUntouched) {
    struct Case {
        const char* name;
        int kill_at;  // inside the first special-register bracket of `--tile 0` (5 to 29)
        std::function<void(const KeptCard&, const std::string& record)> change;
        std::string why;
    };
    // Context 0 of tile 0 stopped by its own program, M register 0 0x5555.
    const std::string stopped_by_its_program = "tiles 8\nlog-capacity 4096\n" + IDLE_CARD +
                                               "tile 0 run-break 0x1\n" +
                                               "tile 0 context 0 m 0 0x5555\n";
    const Case cases[] = {
        {"another card loaded at the killed run's node", 17,
         [&](const KeptCard& card, const std::string&) { card.reload(stopped_by_its_program); },
         "the device node is not the one that run opened (the card was reloaded since, or is "
         "another)"},
        // Once the value the bracket copied into M register 0 was read back (access 22).
        {"M register 0 changed since", 23,
         [](const KeptCard& card, const std::string&) {
             vek_sim::Card now = card.open();
             now.tile(0).contexts[0].m[0] = 0x5555;
         },
         "M register 0 is 0x00005555, not 0x00000000 as that run left it"},
        {"a record from before the system started", 17,
         [](const KeptCard&, const std::string& record) {
             std::fstream file(record, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(offsetof(vek_driver::BracketRecord, owner));
             file.write("\x01\x02\x03\x04", 4);
         },
         "it was written before the system last started"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KeptCard card(SMALL_IDLE_CARD + fmt::format("interrupt SIGKILL at {}\n", c.kill_at));
        const NodeInThisProcess node(card);
        const std::string record = record_path(node);
        ToolProcess killed(card, {"--tile", "0"});
        ASSERT_TRUE(killed_by(killed.wait(), SIGKILL));
        ASSERT_TRUE(std::filesystem::exists(record));
        c.change(card, record);
        vek_sim::Card before = card.open();
        before.clear_log();
        const auto left = before.tile(0);

        const Ending next = run_to_end(card, {"--tile", "0"});
        EXPECT_EQ(next.err, fmt::format("Note: discarded the record of the context bracket that "
                                        "run {} left open on physical tile 0 context 0: {}; "
                                        "nothing written\n",
                                        killed.pid(), c.why));
        // Nothing of the bracket's was written back: the context stays stopped, its run break
        // and M register 0 as its card has them.
        const vek_sim::Card after = card.open();
        EXPECT_EQ(after.tile(0).run_break, left.run_break);
        EXPECT_GE(after.tile(0).contexts[0].state, 2U);
        EXPECT_EQ(after.tile(0).contexts[0].m[0], left.contexts[0].m[0]);
        EXPECT_FALSE(std::filesystem::exists(record));
    }
}

}  // namespace
}  // namespace exchange_live_state::end_to_end
