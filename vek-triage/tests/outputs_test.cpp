// The pieces of the outputs that no card run shows well: how texts from outside are quoted in
// each format, and which condition the map draws when a tile has several.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "escapes.hpp"
#include "vek_triage/card_summary.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/run_error.hpp"

namespace vek_triage {
namespace {

struct EscapeCase {
    std::string_view text;
    std::string json;
    std::string xml;
    // label_value produces the quoted value of a metric label, the same form DEMO_METRICS shows
    // after 'device='.
    std::string label;
};

TEST(Escapes, EachFormatQuotesWhatItMust) {
    // Each format escapes different characters. JSON escapes quotes, backslashes and control
    // characters. XML escapes markup characters and swaps control bytes for U+FFFD, but keeps
    // newline and tab. A label escapes quote, backslash and newline, yet keeps a tab and other
    // control bytes raw. Valid multi-byte UTF-8 passes unchanged through all three.
    const EscapeCase cases[] = {
        {"/dev/vek0", R"("/dev/vek0")", "/dev/vek0", R"("/dev/vek0")"},
        {R"(a"b\c)", R"("a\"b\\c")", "a&quot;b\\c", R"("a\"b\\c")"},
        {"x<y>&'z'", R"("x<y>&'z'")", "x&lt;y&gt;&amp;&apos;z&apos;", R"("x<y>&'z'")"},
        {"line\nnext\tend", R"("line\nnext\tend")", "line\nnext\tend", "\"line\\nnext\tend\""},
        {std::string_view("\x01\x1f", 2), R"("\u0001\u001f")", "\xEF\xBF\xBD\xEF\xBF\xBD",
         "\"\x01\x1f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\"", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        // JSON text is UTF-8: a byte that is not becomes U+FFFD rather than invalid JSON.
        {"a\xff", "\"a\xEF\xBF\xBD\"", "a\xff", "\"a\xff\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string(c.text), c.json) << c.text;
        EXPECT_EQ(xml_text(c.text), c.xml) << c.text;
        // Streaming c.text names the input case when any of the three formats differs.
        EXPECT_EQ(label_value(c.text), c.label) << c.text;
    }
}

struct CellCase {
    const char* name;
    std::function<void(CardReading&, TileReading&)> setup;
    // setup alters a baseline reading, and cell is the map cell expected after that change.
    Cell cell;
};

// The first field is the supervisor's state. These cases use 0 for an inactive supervisor, 1 for a
// running one, and 2 or 3 for a stopped one; the other six fields stay at 1.
vek_driver::TileStatus status_with_supervisor(std::uint32_t state) {
    return vek_driver::TileStatus{{state, 1, 1, 1, 1, 1, 1},
                                  vek_driver::TileExchangeReceiveError::None};
}

// Taken together, the cases give the drawing order from most to least serious: unreadable, receive
// error, then stopped or not progressing, then worker exception, then exchange state, and last
// running or inactive.
TEST(MapCells, ATileIsDrawnByItsMostSeriousCondition) {
    using E = vek_driver::TileExchangeReceiveError;
    const auto fail = [](TileReading& tile) {
        tile.failure = ReadFailure{
            "program counter", vek_driver::DriverError::timeout("stopping tile context").message()};
    };
    // This sets two program-counter samples for the card's one tile. A second value equal to the
    // first (0x100) means the supervisor is not progressing, while a different one (0x104) means
    // it moved and counts as running.
    const auto sampled = [](CardReading& card, TileReading& tile, std::uint32_t second) {
        card.progress = ProgressSampling{2, std::chrono::milliseconds(0)};
        card.samples = {0x100, second};
        tile.samples_taken = 2;
    };
    const CellCase cases[] = {
        {"running", [](CardReading&, TileReading&) {}, Cell::Running},
        {"inactive", [](CardReading&, TileReading& t) { t.status = status_with_supervisor(0); },
         Cell::Inactive},
        {"moving", [&](CardReading& c, TileReading& t) { sampled(c, t, 0x104); }, Cell::Running},
        {"exchange state",
         [](CardReading&, TileReading& t) {
             // A non-zero value in either word of the exchange state is enough: this case sets the
             // second word, and the next case sets the first.
             t.exchange = {0, 1};
         },
         Cell::ExchangeState},
        {"worker exception over exchange state",
         [](CardReading&, TileReading& t) {
             t.exchange = {1, 0};
             // This worker status counts as an exception, unlike 0x0F in the case 'a worker status
             // without an exception', which leaves the tile running.
             t.worker_status[5] = 0x90;
         },
         Cell::WorkerException},
        {"a worker status without an exception",
         [](CardReading&, TileReading& t) { t.worker_status[0] = 0x0F; }, Cell::Running},
        {"stopped over worker exception",
         [](CardReading&, TileReading& t) {
             t.status = status_with_supervisor(3);
             t.worker_status[0] = 0x90;
         },
         Cell::SupervisorStopped},
        {"not progressing over worker exception",
         [&](CardReading& c, TileReading& t) {
             sampled(c, t, 0x100);
             t.worker_status[0] = 0x90;
         },
         Cell::NotProgressing},
        {"receive error over stopped",
         [](CardReading&, TileReading& t) {
             t.status = status_with_supervisor(2);
             t.status->receive_error = E::Workers;
         },
         Cell::ReceiveError},
        {"unreadable over everything",
         [&](CardReading&, TileReading& t) {
             t.status->receive_error = E::Address;
             fail(t);
         },
         Cell::Unreadable},
        {"unreadable before its status was read",
         [&](CardReading&, TileReading& t) {
             // The status and exchange state are emptied, as for a tile whose first read failed.
             // cell_of and conditions_of must then decide from the failure alone.
             t.status.reset();
             t.exchange.reset();
             fail(t);
         },
         Cell::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardReading card;
        card.tiles.resize(1);
        TileReading& tile = card.tiles[0];
        // Each case starts from a fresh one-tile card: a running supervisor, no receive error and
        // a zero exchange state, which together draw as Running.
        tile.status = status_with_supervisor(1);
        tile.exchange = vek_driver::ExchangeState{0, 0};
        c.setup(card, tile);
        const Conditions conditions = conditions_of(card, tile);
        EXPECT_EQ(cell_of(tile, conditions), c.cell);
        // Only Running and Inactive carry no condition. For example, the 'moving' case has samples
        // and is still not flagged.
        EXPECT_EQ(conditions.any(), c.cell != Cell::Running && c.cell != Cell::Inactive);
    }
}

// A device or file path is text from outside: what a person reads shows its control characters
// escaped, so that it cannot command the terminal.
TEST(ShownPaths, TheTextReportAndTheMapFilesErrorEscapeThePath) {
    CardReading card;
    // The device path holds an escape sequence and a BEL byte, and both reach the report only as
    // text.
    card.device = "/dev/vek\x1b]0;owned\x07";
    const std::string text = render_text(card, summarize(card), false);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "vek-triage: /dev/vek\\u{1b}]0;owned\\u{7}: 0 tiles, 0 flagged");
    const MapFileError error("map\x1b[2J.svg", vek_error::OsError(EACCES));
    // The message names the escaped path and the action, but not the OS error it was built with.
    EXPECT_EQ(error.message(), "write the SVG map to map\\u{1b}[2J.svg");
}

}  // namespace
}  // namespace vek_triage
