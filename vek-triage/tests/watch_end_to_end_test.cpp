// --watch on the simulated card, whose running supervisors' program counters move on every
// resume, one of which is stuck, and one of whose tiles fails one instruction in the second pass:
// passes an interval apart until Ctrl-C (sent by the card at a chosen access), what changed from
// pass to pass, the card as loaded afterwards and death by SIGINT; and the card free between
// passes.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "kept_card_runs.hpp"
#include "vek_sim/card.hpp"

namespace vek_triage::end_to_end {
namespace {

// One pass with --progress --samples 2: the 4416 direct reads, then two samples of each of the
// 1472 running supervisors, 25 accesses each.
constexpr int PASS = DIRECT_READS + 2 * 1472 * 25;

// What a watch writes in its first pass's block, after the cards' text.
constexpr std::string_view FIRST_PASS = "changed since the previous pass: first pass\n";

// What a watch wrote to a pipe until its first pass's block is in, as it comes (less when the
// pipe closes first).
std::string first_pass_from(int fd) {
    std::string out;
    char buffer[4096];
    while (out.find(FIRST_PASS) == std::string::npos) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}
const std::vector<std::string> WATCH = {"--watch", "100ms",      "--progress", "--samples",
                                        "2",       "--interval", "0ms"};

// Logical 100 is stuck; logical 5's tenth instruction, in its first sample of the second pass
// (each sample is four instructions), fails.
const std::string CARD = IDLE_CARD +
                         "default pc-step 4\n"
                         "tile 260 context 0 stuck\n"
                         "tile 130 fail-instruction 10 status 0x1\n";

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The text of pass `number` on a pipe, up to the next pass.
std::string pass_block(const std::string& out, int number) {
    const auto from = out.find(fmt::format("vek-triage --watch: pass {} at ", number));
    if (from == std::string::npos) {
        return {};
    }
    const auto to = out.find("vek-triage --watch: pass ", from + 1);
    return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(WatchRuns, PassesUntilCtrlCTellWhatChangedAndWhatStayed) {
    // Ctrl-C in the third pass's direct reads.
    const int access = 2 * PASS + 1000;
    const auto run = run_triage(CARD + fmt::format("interrupt SIGINT at {}\n", access), WATCH);
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(run.err, "Error: interrupted by SIGINT\n");
    EXPECT_EQ(count_of(run.out, "vek-triage --watch: pass "), 3U) << run.out;

    const std::string first = pass_block(run.out, 1);
    EXPECT_TRUE(first.starts_with(fmt::format("vek-triage --watch: pass 1 at ")));
    EXPECT_NE(first.find(", every 100 ms\n\nvek-triage: /dev/vek0: 1472 tiles, 1 flagged\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\nchanged since the previous pass: first pass\nunchanged:\n"
                         "  not progressing: 1 tile, unchanged for 0 s (1 pass)\n"
                         "  logical 100, physical 260 (row 4, column 4): not progressing at "
                         "pc=0x00000000, stuck for 0 s (1 pass)\n"),
              std::string::npos)
        << first;

    // The second pass finds logical 5 unreadable, and logical 100 still stuck at its counter.
    const std::string second = pass_block(run.out, 2);
    EXPECT_NE(second.find("1472 tiles, 2 flagged\n"), std::string::npos) << second;
    EXPECT_NE(second.find("\nchanged since the previous pass (+ now, - no longer):\n"
                          "  + unreadable: 1 tile, logical 5\nunchanged:\n"
                          "  unreadable: 1 tile, unchanged for 0 s (1 pass)\n"),
              std::string::npos)
        << second;
    EXPECT_TRUE(std::regex_search(
        second, std::regex("  not progressing: 1 tile, unchanged for \\d+ s \\(2 passes\\)\n"
                           "  logical 100, physical 260 \\(row 4, column 4\\): not progressing "
                           "at pc=0x00000000, stuck for \\d+ s \\(2 passes\\)\n$")))
        << second;

    // The third pass, cut short, says so (no supervisor got its samples), shows the tiles whose
    // status it did not read blank, and compares nothing.
    const std::string third = pass_block(run.out, 3);
    EXPECT_NE(third.find("\nunreadable: 0 tiles\ninterrupted by SIGINT: 1472 tiles not read in "
                         "full\n  logical 0–1471\n"),
              std::string::npos)
        << third;
    // Logical 0 to 343 fill columns 0 to 12 and 14 of row 0, and 13 and 15 from row 12 on.
    EXPECT_NE(third.find("\n   0 ............. ." + std::string(49, ' ') + "\n"), std::string::npos)
        << third;
    EXPECT_NE(third.find("\n  12 ................" + std::string(48, ' ') + "\n"),
              std::string::npos)
        << third;
    EXPECT_EQ(third.find("changed since the previous pass"), std::string::npos) << third;

    // Each pass opened the card, read what its walk reads and closed it: nothing was read
    // between passes. The first pass is one whole walk; the second is shorter by what logical
    // 5's failed sample did not read.
    ASSERT_TRUE(run.card);
    std::vector<std::uint64_t> opened_at;
    std::vector<std::uint64_t> closed_at;
    for (const auto& call : run.card->driver_calls()) {
        if (call.call == vek_sim::DriverCall::Open) {
            opened_at.push_back(call.access_index);
        } else if (call.call == vek_sim::DriverCall::Close) {
            closed_at.push_back(call.access_index);
        }
    }
    ASSERT_EQ(opened_at.size(), 3U);
    ASSERT_EQ(closed_at.size(), 3U);
    EXPECT_EQ(opened_at[0], 0U);
    EXPECT_EQ(closed_at[0], static_cast<std::uint64_t>(PASS));
    for (std::size_t pass = 1; pass < 3; ++pass) {
        EXPECT_EQ(opened_at[pass], closed_at[pass - 1]) << pass;
    }
    EXPECT_LT(closed_at[1] - opened_at[1], static_cast<std::uint64_t>(PASS));
    EXPECT_EQ(closed_at[2], run.card->counters().accesses);
    expect_card_unchanged(run);
}

TEST(WatchRuns, WithJsonEachPassIsARunOfItsOwn) {
    // Ctrl-C in the second pass's first sample.
    const auto run =
        run_triage(CARD + fmt::format("interrupt SIGINT at {}\n", PASS + DIRECT_READS + 3), [] {
            auto arguments = WATCH;
            arguments.push_back("--json");
            return arguments;
        }());
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(count_of(run.out, R"({"type":"run",)"), 2U);
    EXPECT_EQ(count_of(run.out, R"("watch_ms":100})"), 2U);
    const auto summaries = objects_of_type(run.out, "summary");
    ASSERT_EQ(summaries.size(), 2U);
    EXPECT_TRUE(summaries[0].ends_with(R"("interrupted":null})")) << summaries[0];
    EXPECT_NE(summaries[1].find(R"("interrupted":{"signal":"SIGINT","tiles_not_read":[0,1,2,)"),
              std::string::npos)
        << summaries[1];
    expect_card_unchanged(run);
}

TEST(WatchRuns, TheCardIsFreeBetweenPasses) {
    const KeptCard card(IDLE_CARD);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    CommandProcess watch(TRIAGE, card, {"--watch", "60s"}, {.output_fd = pipe_ends[1]});
    ::close(pipe_ends[1]);
    // The first pass's block, read as it comes; the next pass is a minute away.
    const std::string out = first_pass_from(pipe_ends[0]);
    ASSERT_NE(out.find(FIRST_PASS), std::string::npos) << out;
    // Another run takes the card at once, as it would wait for a held card's lock.
    const Ending other = vek_sim::testing::run_to_end(TRIAGE, card, {});
    EXPECT_TRUE(exited_with(other.wait_status, NOTHING_FLAGGED)) << other.err;
    EXPECT_EQ(other.err, "");

    ::kill(watch.pid(), SIGINT);
    EXPECT_TRUE(killed_by(watch.wait(), SIGINT));
    EXPECT_EQ(watch.err(), "Error: interrupted by SIGINT\n");
    ::close(pipe_ends[0]);
    const vek_sim::Card after = card.open();
    // Two walks of the card's direct reads: the watch's pass and the other run.
    EXPECT_EQ(after.counters().accesses, static_cast<std::uint64_t>(2 * DIRECT_READS));
    expect_as_loaded(after);
}

// With --output each pass replaces the file whole: after Ctrl-C in the second pass it holds that
// pass's metrics, the card counted as not read.
TEST(WatchRuns, WithOutputEachPassReplacesTheFile) {
    const TemporaryDirectory directory;
    const std::string metrics = directory.file("vek.prom");
    const auto run =
        run_triage(IDLE_CARD + fmt::format("interrupt SIGINT at {}\n", DIRECT_READS + 1000),
                   {"--watch", "100ms", "--openmetrics", "--output", metrics});
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(run.err, "Error: interrupted by SIGINT\n");
    EXPECT_EQ(run.out, "");
    std::ifstream in(metrics);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(count_of(written, "# EOF\n"), 1U) << written;
    EXPECT_NE(written.find("vek_triage_up{device=\"/dev/vek0\"} 0\n"), std::string::npos)
        << written;
    EXPECT_NE(
        written.find("vek_triage_read_failure{device=\"/dev/vek0\",reason=\"interrupted\"} 1\n"),
        std::string::npos)
        << written;
    expect_card_unchanged(run);
}

// A watch killed inside a sample of its second pass leaves the bracket open; the next watch's
// first pass repairs it, says so, and goes on.
TEST(WatchRuns, EachPassRepairsABracketAKilledRunLeft) {
    // The second pass's first sample, after its stop request.
    const KeptCard card(IDLE_CARD + "default pc-step 4\n" +
                        fmt::format("interrupt SIGKILL at {}\n", PASS + DIRECT_READS + 3));
    CommandProcess killed(TRIAGE, card, WATCH);
    EXPECT_TRUE(killed_by(killed.wait(), SIGKILL));
    EXPECT_EQ(card.open().counters().accesses, static_cast<std::uint64_t>(PASS + DIRECT_READS + 3));

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    auto arguments = WATCH;
    arguments[1] = "1min";
    CommandProcess next(TRIAGE, card, arguments, {.output_fd = pipe_ends[1]});
    ::close(pipe_ends[1]);
    const std::string out = first_pass_from(pipe_ends[0]);
    ASSERT_NE(out.find(FIRST_PASS), std::string::npos) << out;
    ::kill(next.pid(), SIGINT);
    EXPECT_TRUE(killed_by(next.wait(), SIGINT));
    ::close(pipe_ends[0]);
    EXPECT_EQ(next.err(), fmt::format("Note: closed the context bracket that run {} left open on "
                                      "physical tile 0 context 0: TDI_RUN_BREAK put back "
                                      "(0x00000000), context resumed\n"
                                      "Error: interrupted by SIGINT\n",
                                      killed.pid()));
    EXPECT_NE(out.find("vek-triage: /dev/vek0: 1472 tiles, 0 flagged\n"), std::string::npos) << out;
    expect_as_loaded(card.open());
}

// A card that cannot be read in a pass is reported, on standard error as a run reports it and in
// the pass's text, and the watch goes on with the other cards.
TEST(WatchRuns, ACardThatCannotBeReadIsReportedEachPassAndTheWatchGoesOn) {
    const auto run =
        run_triage(IDLE_CARD + fmt::format("interrupt SIGINT at {}\n", DIRECT_READS + 1000),
                   {"--watch", "100ms", "--device", "/dev/vek-missing", "--device", "/dev/vek0"});
    EXPECT_EQ(run.status, 128 + SIGINT);
    const std::string missing =
        "Error: read VEK card /dev/vek-missing\n\nCaused by:\n"
        "    0: open VEK device: No such file or directory (os error 2)\n"
        "    1: No such file or directory (os error 2)\n";
    EXPECT_EQ(run.err, missing + missing + "Error: interrupted by SIGINT\n");
    EXPECT_EQ(count_of(run.out,
                       "vek-triage: /dev/vek-missing: not read: open VEK device: No such "
                       "file or directory (os error 2): No such file or directory (os "
                       "error 2)\n"),
              2U)
        << run.out;
    EXPECT_NE(pass_block(run.out, 1).find("vek-triage: /dev/vek0: 1472 tiles, 0 flagged\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(pass_block(run.out, 2).find("interrupted by SIGINT: 1139 tiles not read in full\n"),
              std::string::npos)
        << run.out;
    expect_card_unchanged(run);
}

// On a terminal the watch draws each pass from the top of the alternate screen; Ctrl-C in the
// wait gives the terminal back (the screen it showed before) and the run dies by SIGINT.
TEST(WatchRuns, OnATerminalCtrlCLeavesTheScreenAsItWas) {
    const KeptCard card(IDLE_CARD);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    int terminal = -1;
    int watch_side = -1;
    ASSERT_EQ(::openpty(&terminal, &watch_side, nullptr, nullptr, &size), 0)
        << std::strerror(errno);
    // Raw, so that the bytes arrive as written (no carriage return added).
    termios modes{};
    ::tcgetattr(watch_side, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(watch_side, TCSANOW, &modes);
    CommandProcess watch(TRIAGE, card, {"--watch", "1min"}, {.output_fd = watch_side});
    ::close(watch_side);

    std::string screen;
    char buffer[4096];
    const auto read_more = [&] {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            screen.append(buffer, static_cast<std::size_t>(got));
        }
        return got > 0 || (got < 0 && errno == EINTR);
    };
    while (screen.find("changed since the previous pass: first pass\n") == std::string::npos) {
        ASSERT_TRUE(read_more()) << screen;
    }
    ::kill(watch.pid(), SIGINT);
    // Until the watch has closed its side of the terminal.
    while (read_more()) {
    }
    ::close(terminal);
    EXPECT_TRUE(killed_by(watch.wait(), SIGINT));
    EXPECT_EQ(watch.err(), "Error: interrupted by SIGINT\n");

    const std::string enter = "\x1b[?1049h";
    const std::string clear = "\x1b[H\x1b[2J";
    const std::string leave = "\x1b[?1049l";
    EXPECT_TRUE(screen.starts_with(enter + clear + "vek-triage --watch: pass 1 at ")) << screen;
    EXPECT_NE(screen.find(", every 1 min (Ctrl-C ends)\n\nvek-triage: /dev/vek0: 1472 tiles"),
              std::string::npos)
        << screen;
    // One pass, drawn once; the screen is left last, once.
    EXPECT_TRUE(screen.ends_with("changed since the previous pass: first pass\n" + leave))
        << screen.substr(screen.size() - std::min<std::size_t>(screen.size(), 200));
    EXPECT_EQ(count_of(screen, enter), 1U);
    EXPECT_EQ(count_of(screen, leave), 1U);
    expect_as_loaded(card.open());
}

}  // namespace
}  // namespace vek_triage::end_to_end
