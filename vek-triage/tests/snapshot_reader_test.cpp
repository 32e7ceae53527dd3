// Snapshots read back: what --json wrote of several cards renders every output again exactly,
// times to the nanosecond included; and anything but a whole, well-formed snapshot is refused
// with the line and what is wrong there.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vek_exchange/topology.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/run.hpp"
#include "vek_triage/snapshot.hpp"

namespace vek_triage {
namespace {

using namespace std::chrono_literals;

// The time carries a full nine-digit fraction of a second, so a round trip that kept only micro-
// or milliseconds would change the rendered time and fail the first test.
const std::chrono::system_clock::time_point READ_AT{1'765'630'081'123'456'789ns};

// A card of every kind of tile: supervisors running, stopped and inactive, receive errors,
// exchange state, a stuck supervisor, worker exceptions, a tile whose read failed.
CardReading varied_card(const std::string& device) {
    // The q720 topology sets the tile count and, through physical(), the physical number stored
    // for each logical tile; the reader later checks tiles against it, as the "wrong physical
    // tile" case shows.
    const auto topology = vek_exchange::Topology::q720();
    CardReading card;
    card.device = device;
    card.workers_read = true;
    // Three samples per supervisor. This matches the three slots per tile that samples is sized
    // for below and the at-most-3 limit the reader puts on pc_samples.
    card.progress = ProgressSampling{3, 20ms};
    card.record_kept = false;
    card.identity = CardIdentity{"0000:03:00.0", {{"vendor", "0x1e0f"}, {"driver", "vek"}}};
    card.tiles.resize(topology.tile_count());
    // Samples are one flat vector with three slots per tile, indexed logical * 3 + sample.
    card.samples.resize(card.tiles.size() * 3);
    for (std::uint16_t logical = 0; logical < card.tiles.size(); ++logical) {
        TileReading& tile = card.tiles[logical];
        tile.logical = logical;
        tile.physical = *topology.physical(logical);
        // The moduli pick a sparse spread of tiles for the uncommon values. Logical 3, 100, 197
        // and so on get supervisor status 2; logical 4, 93, 182 and so on get 0, unless they are
        // already 3 mod 97. Every other tile gets 1.
        const std::uint32_t supervisor = logical % 97 == 3 ? 2 : logical % 89 == 4 ? 0 : 1;
        tile.status = vek_driver::TileStatus{
            {supervisor, 1, 1, 1, 1, 1, 1},
            *vek_driver::TileExchangeReceiveError::from_raw(logical % 211 == 5 ? 3 : 0)};
        // Exchange state the same way: logical 6, 107, 208 and so on get 4 in the first field, all
        // others 0.
        tile.exchange = vek_driver::ExchangeState{logical % 101 == 6 ? 4U : 0U, 0};
        // Only tiles with supervisor status 1 are given program-counter samples here.
        if (supervisor == 1) {
            // Logical 7, 57, 107 and so on repeat one counter in all three samples, so they read
            // as stuck. For logical 7 that is 0x20070 three times, while logical 8 gives 0x20080,
            // 0x20084 and 0x20088.
            const bool stuck = logical % 50 == 7;
            for (std::uint32_t sample = 0; sample < 3; ++sample) {
                card.samples[std::size_t{logical} * 3 + sample] =
                    0x20000 + (stuck ? 0 : 4 * sample) + 16U * logical;
            }
            tile.samples_taken = 3;
        }
        for (std::uint32_t worker = 0; worker < WORKER_COUNT; ++worker) {
            // The card holds one worker exception: worker 2 of logical 530 gets status 0x50, and
            // every other worker gets 0.
            tile.worker_status[worker] = logical == 530 && worker == 2 ? 0x50U : 0U;
        }
    }
    // Tile 5 was given samples in the loop because its supervisor status is 1. With its
    // program-counter read marked failed, samples_taken is cleared to match.
    card.tiles[5].failure = ReadFailure{"program counter", "device timeout: stopping tile context"};
    card.tiles[5].samples_taken = 0;
    // Only the first two worker statuses stay read. The rest are nullopt, alongside the failure
    // recorded on the next line.
    card.tiles[9].worker_status = {0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    card.tiles[9].failure = ReadFailure{"worker 3 status", "device timeout: stopping tile context"};
    return card;
}

// The host name holds a raw escape byte. The run object is compared for equality after parsing, so
// that byte has to be escaped and unescaped exactly.
RunRecord the_run() {
    return RunRecord{SNAPSHOT_FORMAT,
                     "2026-12-13T11:48:01.123Z",
                     "host\x1b[2J",
                     "vek-triage",
                     "1.2.3",
                     R"({"devices":["/dev/vek0","/dev/vek1","/dev/vek2"],"all":false,)"
                     R"("progress":{"samples":3,"interval_ms":20},"workers":true,"output":"json",)"
                     R"("svg":null,"output_file":null,"program":null,"flagged_tiles":false})",
                     std::nullopt};
}

// Four cards: one read, one that another run held, one whose walk a signal cut short, and one
// that the signal kept from being read.
CardResults three_cards() {
    CardResults cards;
    // Each result carries its device, a reading or an error, a read time and a walk duration. The
    // four read times differ (+0, +2 ms, +5 s, +6 s), so a reader that mixed cards up would render
    // wrong times.
    cards.push_back(CardResult{"/dev/vek0", varied_card("/dev/vek0"), READ_AT, 1'234'567ns});
    // The busy card holds a session error instead of a reading. Its duration of 2'000'000'001 ns
    // checks that a walk longer than two seconds keeps its last nanosecond.
    cards.push_back(CardResult{
        "/dev/vek1",
        std::unexpected(RunError(vek_session::SessionError(vek_session::SessionError::Busy{
            "/dev/vek1", vek_session::StillLocked(std::chrono::milliseconds(2000))}))),
        READ_AT + 2ms, 2'000'000'001ns});
    // The third card starts as the full varied card and is then turned into a partial reading.
    CardReading quiet = varied_card("/dev/vek2");
    quiet.identity.reset();
    quiet.record_kept = true;
    quiet.interrupted_by = SIGTERM;
    // From tile 1000 on nothing was read: no status, exchange state, samples or worker statuses.
    // One card thus holds both read and unread tiles.
    for (std::size_t i = 1000; i < quiet.tiles.size(); ++i) {
        quiet.tiles[i].status.reset();
        quiet.tiles[i].exchange.reset();
        quiet.tiles[i].samples_taken = 0;
        quiet.tiles[i].worker_status = {};
    }
    cards.push_back(CardResult{"/dev/vek2", std::move(quiet), READ_AT + 5s, 999ns});
    // The last card was never read: its error is the interruption alone and its duration is 0 ns.
    cards.push_back(CardResult{"/dev/vek3",
                               std::unexpected(RunError(vek_session::Interrupted(SIGTERM))),
                               READ_AT + 6s, 0ns});
    return cards;
}

TEST(SnapshotReader, EveryOutputRendersFromASnapshotExactlyAsFromTheCards) {
    const RunRecord run = the_run();
    const CardResults cards = three_cards();
    const std::string json = render_json_lines(run, cards, nullptr);
    auto snapshot = parse_snapshot("s.jsonl", json);
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(snapshot->run, run);
    ASSERT_EQ(snapshot->cards.size(), 4U);
    // results_of turns the parsed cards back into CardResults, the type the live path renders
    // from, so each renderer below takes either and the outputs compare directly.
    const CardResults read = results_of(std::move(snapshot->cards));

    // The check is byte-for-byte equality with the first rendering, not equal structures, so any
    // lost field, reordered key or rounded time shows up here.
    EXPECT_EQ(render_json_lines(run, read, nullptr), json);
    EXPECT_EQ(render_open_metrics(read), render_open_metrics(cards));
    // Text output is compared both without and with the per-tile listing, the second field of
    // TextOptions.
    for (const bool tiles : {false, true}) {
        EXPECT_EQ(render_text(read, TextOptions{MapColour::Plain, tiles}, nullptr),
                  render_text(cards, TextOptions{MapColour::Plain, tiles}, nullptr));
    }
    // The SVG is drawn for the first card, the one fully read. analyse runs on each reading
    // separately, so differences in the analysis show up as well.
    const CardReading& card = *read.front().reading;
    EXPECT_EQ(render_svg(run, card, analyse(card, nullptr)),
              render_svg(run, *cards.front().reading, analyse(*cards.front().reading, nullptr)));
    // The verdict is computed over all four cards, the failed and interrupted ones included.
    EXPECT_EQ(verdict_of(read), verdict_of(cards));
    // For the busy card, the read-back error's top message must equal what failure_line gives for
    // the original session error.
    EXPECT_EQ(read[1].reading.error().top().message(), failure_line(cards[1].reading.error()));
}

// The lines of a good snapshot: the run, the first card and its tiles, classes and summary, the
// second card (not read), the third card and its tiles, classes and summary.
std::vector<std::string> good_lines() {
    std::vector<std::string> lines;
    const std::string json = render_json_lines(the_run(), three_cards(), nullptr);
    std::size_t start = 0;
    // Splits on newlines, dropping any text after the last one. joined puts a newline back after
    // every line.
    for (auto end = json.find('\n'); end != std::string::npos; end = json.find('\n', start)) {
        lines.push_back(json.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        // Every line gets a newline, the last one too; the reader refuses an unended last line
        // (the "cut in a line" case).
        text += line + "\n";
    }
    return text;
}

// The first line (from `from` on) that holds `part`: its index.
std::size_t line_with(const std::vector<std::string>& lines, const std::string& part,
                      std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find(part) != std::string::npos) {
            return i;
        }
    }
    // If no line holds part, a non-fatal failure is recorded and 0 is returned, so the caller goes
    // on with a valid index instead of stopping.
    ADD_FAILURE() << part;
    return 0;
}

std::vector<std::string> replaced(std::vector<std::string> lines, std::size_t index,
                                  const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced. lines is taken by value, so the shared good lines
    // stay unchanged for the other cases.
    const auto at = lines[index].find(from);
    // A missing from is a non-fatal failure and leaves the lines as they were; the case then fails
    // on its own expected line and problem.
    EXPECT_NE(at, std::string::npos) << from << " in " << lines[index];
    if (at != std::string::npos) {
        lines[index].replace(at, from.size(), to);
    }
    return lines;
}

// One refused snapshot. make builds its text from the good lines, line is the one-based line the
// error must name (0 for a problem with the whole file), and problem is the exact text expected.
struct BadSnapshot {
    const char* name;
    std::function<std::string(const std::vector<std::string>&)> make;
    std::size_t line;
    std::string problem;
};

TEST(SnapshotReader, ABadSnapshotIsRefusedWithTheLineAndWhatIsWrongThere) {
    const auto good = good_lines();
    // Line numbers count from 1: the run is line 1, the first card line 2, its tile 7 line 10.
    const std::size_t summary = line_with(good, R"({"type":"summary")");
    const std::size_t failed_card = summary + 1;
    const std::size_t third_card = summary + 2;
    // Guards that arithmetic: if a line ever came between the first summary and the busy card,
    // failed_card would point elsewhere.
    ASSERT_NE(good[failed_card].find(R"("error":)"), std::string::npos);
    using Lines = const std::vector<std::string>&;
    // Builds a case maker that edits only index 9, tile 7's line. Tile 7 is a stuck supervisor
    // with three samples and no failure, so its line holds "error":null and a three-entry
    // pc_samples that the cases edit.
    const auto at_tile7 = [](std::string from, std::string to) {
        return [from, to](Lines l) { return joined(replaced(l, 9, from, to)); };
    };
    const BadSnapshot cases[] = {
        {"empty", [](Lines) { return std::string(); }, 0, "the file is empty"},
        {"cut in a line", [](Lines l) { return joined(l).substr(0, 5000); }, 10,
         "the line does not end: the file is cut short or is no snapshot"},
        {"cut after a tile",
         [](Lines l) { return joined(std::vector(l.begin(), l.begin() + 700)); }, 700,
         "the file ends before the card's summary object: it is cut short"},
        {"run object alone", [](Lines l) { return joined({l[0]}); }, 1,
         "the file ends after the run object: it holds no card"},
        {"garbled", at_tile7(R"("row":3,)", R"("row":3,,)"), 10, "not JSON (column 72)"},
        {"binary",
         [](Lines) {
             // The length is given because the literal holds zero bytes that would otherwise end
             // the string early. All ten bytes, newline last, reach the parser, which refuses the
             // first column.
             return std::string(
                 "\x7f"
                 "ELF\x02\x01\x01\0\0\n",
                 10);
         },
         1, "not JSON (column 1)"},
        {"not an object", [](Lines) { return std::string("[1,2]\n"); }, 1,
         "an array, not a JSON object"},
        {"no type", [](Lines) { return std::string("{\"format\":1}\n"); }, 1,
         "an object without a \"type\" string"},
        {"tiles first", [](Lines l) { return joined(std::vector(l.begin() + 2, l.end())); }, 1,
         "a \"tile\" object where the run object comes first"},
        {"another format",
         [](Lines l) { return joined(replaced(l, 0, R"("format":1)", R"("format":2)")); }, 1,
         "the snapshot's format is 2; this vek-triage reads format 1"},
        {"wrong type", at_tile7(R"("logical":7,)", R"("logical":"7",)"), 10,
         "tile object: \"logical\" is a string, not a whole number"},
        {"negative", at_tile7(R"("incoming_dcount":0,)", R"("incoming_dcount":-1,)"), 10,
         "tile object: \"incoming_dcount\" is -1, not 0..=4294967295"},
        {"fraction", at_tile7(R"("incoming_dcount":0,)", R"("incoming_dcount":1.5,)"), 10,
         "tile object: \"incoming_dcount\" is a fraction, not a whole number"},
        {"NaN", at_tile7(R"("incoming_dcount":0,)", R"("incoming_dcount":NaN,)"), 10,
         "not JSON (column 180)"},
        {"out of range", at_tile7(R"("context_states":[1,)", R"("context_states":[9,)"), 10,
         "tile object: \"context_states\" is 9, not 0..=3"},
        {"tile number out of range", at_tile7(R"("logical":7,)", R"("logical":70000,)"), 10,
         "tile object: \"logical\" is 70000, not 0..=65535"},
        {"missing field", at_tile7(R"("error":null,)", ""), 10,
         "tile object: \"error\" is missing"},
        {"unknown receive error",
         at_tile7(R"("receive_error":"None")", R"("receive_error":"Nope")"), 10,
         "tile object: \"receive_error\" is not the name of a receive error"},
        {"too many samples", at_tile7(R"("pc_samples":[)", R"("pc_samples":[1,)"), 10,
         "tile object: \"pc_samples\" has 4 entries, not at most 3"},
        {"wrong physical tile", at_tile7(R"("physical":)", R"("physical":1)"), 10,
         "tile object: logical tile 7 is not physical tile 1194 on this card"},
        {"tile missing",
         [](Lines l) {
             auto fewer = l;
             fewer.erase(fewer.begin() + 9);
             return joined(fewer);
         },
         10, "tile object: logical tile 8 where tile 7 comes next"},
        {"tile twice",
         [](Lines l) {
             auto more = l;
             more.insert(more.begin() + 9, l[9]);
             return joined(more);
         },
         11, "tile object: logical tile 7 where tile 8 comes next"},
        {"tile of an unknown device",
         at_tile7(R"("device":"/dev/vek0")", "\"device\":\"/dev/vek9\\u001b[2J\""), 10,
         "tile object: its device \"/dev/vek9\\u{1b}[2J\" is not the card's, \"/dev/vek0\""},
        {"key twice", at_tile7(R"("row":3,)", R"("row":3,"row":1,)"), 10,
         "an object holds a key twice"},
        {"key twice, nested", at_tile7(R"({"worker":1,)", R"({"worker":1,"worker":1,)"), 10,
         "an object holds a key twice"},
        {"nested deeper than written", at_tile7(R"("error":null)", R"("error":[[[[1]]]])"), 10,
         "values nested more than 4 deep"},
        // Refused at the fifth level, before the rest is read.
        {"deeply nested, unended", [](Lines) { return std::string(60000, '[') + "\n"; }, 1,
         "values nested more than 4 deep"},
        {"deeply nested",
         [](Lines) { return std::string(30000, '[') + std::string(30000, ']') + "\n"; }, 1,
         "values nested more than 4 deep"},
        {"huge line",
         at_tile7(R"("error":null)",
                  "\"error\":{\"read\":\"x\",\"message\":\"" + std::string(70000, 'a') + "\"}"),
         10, "the line is longer than 65536 bytes"},
        {"endless line", [](Lines) { return std::string(200000, ' '); }, 1,
         "the line is longer than 65536 bytes"},
        {"a second run",
         [&](Lines l) {
             auto more = l;
             // The run line is inserted just before the busy card's line and is refused where it
             // stands, on line failed_card + 1.
             more.insert(more.begin() + static_cast<std::ptrdiff_t>(failed_card), l[0]);
             return joined(more);
         },
         failed_card + 1, "a second run object: a snapshot holds one run"},
        {"a card before the summary",
         [&](Lines l) {
             auto more = l;
             more.insert(more.begin() + 5, l[1]);
             return joined(more);
         },
         6, "a \"card\" object before the card's summary"},
        {"after the summary",
         [&](Lines l) {
             auto more = l;
             // A tile line is placed right after the first summary, where only a card line or the
             // end may follow.
             more.insert(more.begin() + static_cast<std::ptrdiff_t>(summary + 1), l[5]);
             return joined(more);
         },
         summary + 2,
         "a \"tile\" object after the card's summary, where a card object or the end comes next"},
        {"summary of another card",
         [&](Lines l) {
             // Only the summary's device is changed, and the summary is refused on its own line.
             return joined(
                 replaced(l, summary, R"("device":"/dev/vek0")", R"("device":"/dev/vek1")"));
         },
         summary + 1, "summary object: its device \"/dev/vek1\" is not the card's, \"/dev/vek0\""},
        {"unknown failure reason",
         [&](Lines l) {
             // The busy card's reason is replaced by one outside the four the reader names.
             return joined(replaced(l, failed_card, R"("reason":"busy")", R"("reason":"tired")"));
         },
         failed_card + 1,
         "card object: \"reason\" is \"tired\", not busy, missing, interrupted or failed"},
        {"bad read time",
         [&](Lines l) {
             // Month 13 in an otherwise well-formed time on the third card's line.
             return joined(
                 replaced(l, third_card, R"("read_at":"2025-12-13T)", R"("read_at":"2025-13-13T)"));
         },
         third_card + 1,
         "card object: \"read_at\" is \"2025-13-13T12:48:06.123456789Z\", not a time as "
         "2026-12-13T11:48:01.123456789Z"},
        {"read time beyond the clock",
         [&](Lines l) {
             // Year 1013 is well-formed text, yet it is refused with the same message as a
             // malformed time.
             return joined(replaced(l, third_card, R"("read_at":"2025-)", R"("read_at":"1013-)"));
         },
         third_card + 1,
         "card object: \"read_at\" is \"1013-12-13T12:48:06.123456789Z\", not a time as "
         "2026-12-13T11:48:01.123456789Z"},
        {"comparison output",
         [](Lines l) {
             // A run line followed by a change object, the kind --compare writes in JSON; the
             // second line is refused.
             return joined({l[0], R"({"type":"change","device":"/dev/vek0","logical":1})"});
         },
         2, "a comparison, not a snapshot: compare snapshots that --json wrote"},
    };
    for (const BadSnapshot& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = parse_snapshot("s.jsonl", c.make(good));
        // An ASSERT returns from the whole test, so a case that is wrongly accepted skips the
        // cases after it. Reading its error would not be possible anyway.
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error().line(), c.line);
        EXPECT_EQ(snapshot.error().problem(), c.problem);
    }
}

TEST(SnapshotReader, AFileIsReadALineAtATimeAndBounded) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / fmt::format("snapshot-reader-{}", ::getpid());
    std::filesystem::create_directories(directory);
    const std::string path = (directory / "s.jsonl").string();
    // Whole, it reads as its text does.
    std::ofstream(path, std::ios::binary) << joined(good_lines());
    const auto whole = read_snapshot(path);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(whole->cards.size(), 4U);

    // Larger than any snapshot: refused before it is read (the file is sparse).
    std::filesystem::resize_file(path, SNAPSHOT_SIZE_LIMIT + 1);
    const auto huge = read_snapshot(path);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message(), "snapshot " + path +
                                          ": larger than 1024 MiB: no snapshot "
                                          "vek-triage writes is");

    const auto absent = read_snapshot((directory / "absent").string());
    ASSERT_FALSE(absent);
    // The message carries the system's error text followed by the os error number.
    EXPECT_EQ(absent.error().message(), "snapshot " + (directory / "absent").string() +
                                            ": cannot open it: No such file or directory (os "
                                            "error 2)");
    // The directory's error says "cannot read it", not "cannot open it", with error 21.
    const auto folder = read_snapshot(directory.string());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(),
              "snapshot " + directory.string() + ": cannot read it: Is a directory (os error 21)");
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace vek_triage
