// --svg FILE: the map as a picture. The file must be well-formed XML with a titled cell per tile,
// and a real renderer must paint each condition's colour where the tile lies on the card.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "triage_run.hpp"
#include "vek_sim/process.hpp"
#include "vek_version/vek_version.hpp"

namespace vek_triage::end_to_end {
namespace {

constexpr const char* RENDERER = "/usr/bin/rsvg-convert";
constexpr const char* PYTHON = "/usr/bin/python3";

// A point of a tile's cell in the picture away from its glyph and its corner mark: 12-pixel
// cells a pixel apart, the map 40 pixels from the left and from the top.
std::string cell_point(std::uint16_t physical) {
    return fmt::format("{},{}", 40 + (physical % 64) * 13 + 1, 40 + (physical / 64) * 13 + 10);
}

// The cell's inner square, with the colour of ink to count in it.
std::string cell_box(std::uint16_t physical, const char* rgb) {
    return fmt::format("{},{},10,10,{}", 40 + (physical % 64) * 13 + 1,
                       40 + (physical / 64) * 13 + 1, rgb);
}

struct ColourAt {
    const char* what;
    std::uint16_t physical;
    const char* rgb;
};

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Tile numbers are physical; the comments name the logical tiles.
const std::string CARD = IDLE_CARD +
                         "tile 64 context 0 state 2\n"       // logical 2: stopped
                         "tile 66 context 0 state 0\n"       // logical 3: inactive
                         "tile 130 receive-error 3\n"        // logical 5: Address
                         "tile 192 context 4 exception 5\n"  // logical 6: worker exception
                         "tile 260 exchange 16 0x301\n"      // logical 100: exchange state
                         "tile 1117 busy forever\n";         // logical 700: unreadable

TEST(SvgMap, ARendererPaintsEachConditionWhereItsTileLies) {
    for (const char* tool : {RENDERER, PYTHON}) {
        if (::access(tool, X_OK) != 0) {
            GTEST_SKIP() << tool << " is not installed (Debian librsvg2-bin, python3): ./dev test "
                         << "installs it";
        }
    }
    const TemporaryDirectory directory;
    const std::string svg = directory.file("card.svg");
    const std::string png = directory.file("card.png");
    const auto run = run_triage(CARD, {"--workers", "--svg", svg});
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    expect_card_unchanged(run);

    const auto rendered = vek_sim::run_process({{RENDERER, svg, "-o", png}});
    ASSERT_TRUE(rendered) << rendered.error();
    ASSERT_EQ(rendered->exit_status, 0) << rendered->err;

    // Colours told apart by every reader (Okabe and Ito's palette).
    const ColourAt expected[] = {
        {"running", 0, "232 245 233"},         {"stopped", 64, "230 159 0"},
        {"inactive", 66, "199 199 199"},       {"receive error", 130, "204 121 167"},
        {"worker exception", 192, "213 94 0"}, {"exchange state", 260, "86 180 233"},
        {"unreadable", 1117, "0 0 0"},         {"running, last tile", 1471, "232 245 233"},
    };
    // Each condition's glyph is drawn in its cell, in its ink; a cell without one has none.
    const ColourAt glyphs[] = {
        {"stopped: S in black", 64, "0,0,0"},
        {"worker exception: W in white", 192, "255,255,255"},
        {"unreadable: ? in white", 1117, "255,255,255"},
        {"running: no glyph", 0, "0,0,0"},
    };
    std::vector<std::string> argv = {PYTHON, std::string(TRIAGE_TEST_SCRIPTS) + "/svg_probe.py",
                                     svg, png};
    for (const auto& point : expected) {
        argv.push_back(cell_point(point.physical));
    }
    for (const auto& glyph : glyphs) {
        argv.push_back(cell_box(glyph.physical, glyph.rgb));
    }
    const auto probed = vek_sim::run_process({argv});
    ASSERT_TRUE(probed) << probed.error();
    ASSERT_EQ(probed->exit_status, 0) << probed->err;
    const auto found = lines(probed->out);
    ASSERT_EQ(found.size(), 1 + std::size(expected) + std::size(glyphs)) << probed->out;
    EXPECT_EQ(found[0], "cells 1472");
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(found[1 + i], cell_point(expected[i].physical) + " " + expected[i].rgb)
            << expected[i].what;
    }
    for (std::size_t i = 0; i < std::size(glyphs); ++i) {
        const std::string& line = found[1 + std::size(expected) + i];
        const std::string box = cell_box(glyphs[i].physical, glyphs[i].rgb);
        ASSERT_TRUE(line.starts_with(box + " ")) << line;
        const int ink = std::stoi(line.substr(box.size() + 1));
        if (glyphs[i].physical == 0) {
            EXPECT_EQ(ink, 0) << glyphs[i].what;
        } else {
            EXPECT_GE(ink, 4) << glyphs[i].what;
        }
    }

    // Each cell's title holds what was read of its tile.
    const std::string text = read_file(svg);
    EXPECT_NE(text.find("<title>logical 5, physical 130 (row 2, column 2)\n"
                        "supervisor running; context states 1 1 1 1 1 1 1\n"
                        "receive error Address\n"
                        "exchange dcount=0 exchangeCtl=0x00000000\n"
                        "worker status 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 "
                        "0x00000000</title>"),
              std::string::npos);
    EXPECT_NE(text.find("worker status 0x00000000 0x00000000 0x00000000 0x00000050 0x00000000 "
                        "0x00000000\nworker 4 FloatingPoint</title>"),
              std::string::npos);
    EXPECT_NE(text.find("worker status - - - - - -\n"
                        "unreadable: worker 1 status: device timeout: TDI instruction</title>"),
              std::string::npos);

    // The legend in the order of precedence, the classes, and where and how it was drawn: what
    // a picture made of the map keeps.
    std::vector<std::size_t> legend;
    for (const char* label : {">1. unreadable<", ">2. worker exception<", ">3. supervisor stopped<",
                              ">4. receive error<", ">5. not progressing<", ">6. exchange state<",
                              ">7. inactive<", ">8. running<"}) {
        legend.push_back(text.find(label));
        EXPECT_NE(legend.back(), std::string::npos) << label;
    }
    EXPECT_TRUE(std::is_sorted(legend.begin(), legend.end()));
    EXPECT_NE(text.find(">7 classes of tiles alike, largest first (6 outliers)<"),
              std::string::npos);
    EXPECT_NE(text.find(">1 tile, outlier: worker exception FloatingPoint; supervisor running<"),
              std::string::npos);
    EXPECT_NE(text.find(">logical 6; row 3, column 0; look at 6: exchange_live_state --workers "
                        "--tile 6<"),
              std::string::npos);
    const std::string line = provenance_of(text);
    ASSERT_TRUE(line.starts_with("Drawn ")) << text;
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::string today = fmt::format("{:%Y-%m-%d}", fmt::gmtime(now));
    EXPECT_NE(line.find("Drawn " + today + "T"), std::string::npos) << line;
    EXPECT_NE(line.find("Z on " + std::string(host) + " by vek-triage " +
                        std::string(vek_version::VERSION) + " from /dev/vek0 with options {"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("&quot;workers&quot;:true,&quot;output&quot;:&quot;text&quot;,"
                        "&quot;svg&quot;:&quot;" +
                        svg + "&quot;"),
              std::string::npos)
        << line;
}

// A picture made of the map keeps where and how it was drawn: however long the options, the
// provenance's lines stay inside the picture, right of the map nothing but the background.
TEST(SvgMap, TheProvenanceStaysInsideThePictureWhateverItsLength) {
    for (const char* tool : {RENDERER, PYTHON}) {
        if (::access(tool, X_OK) != 0) {
            GTEST_SKIP() << tool << " is not installed (Debian librsvg2-bin, python3)";
        }
    }
    const TemporaryDirectory directory;
    const std::string folder = directory.file(std::string(150, 'p'));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string svg = folder + "/card.svg";
    const std::string png = directory.file("card.png");
    const auto run = run_triage(CARD, {"--workers", "--progress", "--svg", svg});
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    const std::string text = read_file(svg);
    EXPECT_NE(provenance_of(text).find("&quot;svg&quot;:&quot;" + svg + "&quot;"),
              std::string::npos)
        << text;

    const auto rendered = vek_sim::run_process({{RENDERER, svg, "-o", png}});
    ASSERT_TRUE(rendered) << rendered.error();
    ASSERT_EQ(rendered->exit_status, 0) << rendered->err;
    const std::size_t height_at = text.find(" height=\"") + 9;
    const int height = std::stoi(text.substr(height_at));
    // The last 20 pixels of every row: the margin right of the map's 64 columns.
    const std::string margin = fmt::format("{},0,20,{},255,255,255", 40 + 64 * 13, height);
    const auto probed = vek_sim::run_process(
        {{PYTHON, std::string(TRIAGE_TEST_SCRIPTS) + "/svg_probe.py", svg, png, margin}});
    ASSERT_TRUE(probed) << probed.error();
    ASSERT_EQ(probed->exit_status, 0) << probed->err;
    EXPECT_EQ(lines(probed->out).back(), fmt::format("{} {}", margin, 20 * height));
}

// A tile with two conditions keeps the second in view: a mark in its cell's corner.
TEST(SvgMap, ASecondConditionIsMarkedInTheCellsCorner) {
    const TemporaryDirectory directory;
    const std::string svg = directory.file("card.svg");
    const auto run = run_triage(IDLE_CARD +
                                    "tile 64 context 0 state 2\n"
                                    "tile 64 receive-error 3\n",
                                {"--svg", svg});
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    const std::string text = read_file(svg);
    // Logical 2 lies at physical 64: row 1, column 0, its cell at (40, 53).
    EXPECT_NE(text.find("<rect x=\"40\" y=\"53\" width=\"12\" height=\"12\" fill=\"#e69f00\">"),
              std::string::npos);
    EXPECT_NE(text.find("<polygon points=\"47,53 52,53 52,58\" fill=\"#cc79a7\" "
                        "stroke=\"#ffffff\" stroke-width=\"0.5\" class=\"second\">"
                        "<title>also receive error</title></polygon>"),
              std::string::npos);
    std::size_t marks = 0;
    for (std::size_t at = text.find("class=\"second\""); at != std::string::npos;
         at = text.find("class=\"second\"", at + 1)) {
        ++marks;
    }
    EXPECT_EQ(marks, 2U) << "one on the map, one beside its class";
}

TEST(SvgMap, GoesWithTheOtherOutputs) {
    const TemporaryDirectory directory;
    const std::string svg = directory.file("card.svg");
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--svg", svg},
                                                      {"--json", "--svg", svg},
                                                      {"--svg", svg, "--openmetrics"}}) {
        std::remove(svg.c_str());
        const auto run = run_triage(IDLE_CARD, arguments);
        EXPECT_EQ(run.status, NOTHING_FLAGGED) << run.err;
        EXPECT_FALSE(run.out.empty());
        EXPECT_TRUE(read_file(svg).ends_with("</svg>\n"));
    }
}

// The names in a directory, to see that no temporary file stays behind.
std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// With --progress the walk may take minutes: a picture that cannot be written ends the run before
// the card is read, not after.
TEST(SvgMap, APathThatCannotBeWrittenEndsTheRunBeforeTheCardIsRead) {
    const auto run = run_triage(
        IDLE_CARD, {"--progress", "--samples", "100", "--svg", "/nonexistent-directory/m.svg"});
    EXPECT_EQ(run.status, FAILED);
    EXPECT_TRUE(run.err.starts_with("Error: write the SVG map to /nonexistent-directory/m.svg\n"))
        << run.err;
    ASSERT_TRUE(run.card);
    EXPECT_EQ(run.card->counters().accesses, 0U);
}

// A picture replaces the file whole, keeping its mode and a symbolic link to it, and only once a
// run succeeds; no temporary file stays behind either way.
TEST(SvgMap, ReplacesTheFileWholeAndOnlyWhenTheRunSucceeds) {
    const TemporaryDirectory directory;
    const std::string svg = directory.file("card.svg");
    const std::string link = directory.file("latest.svg");
    {
        std::ofstream old(svg);
        old << "the previous picture\n";
    }
    ASSERT_EQ(::chmod(svg.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("card.svg", link.c_str()), 0);

    const auto failed = run_triage(IDLE_CARD, {"--device", "/dev/vek-missing", "--svg", link});
    EXPECT_EQ(failed.status, FAILED);
    EXPECT_EQ(read_file(svg), "the previous picture\n");
    EXPECT_EQ(names_in(directory.file("")), (std::vector<std::string>{"card.svg", "latest.svg"}));

    const auto run = run_triage(IDLE_CARD, {"--svg", link});
    EXPECT_EQ(run.status, NOTHING_FLAGGED) << run.err;
    EXPECT_TRUE(read_file(svg).ends_with("</svg>\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat status {};
    ASSERT_EQ(::stat(svg.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640U);
    EXPECT_EQ(names_in(directory.file("")), (std::vector<std::string>{"card.svg", "latest.svg"}));
}

// In a directory every user may write, as /tmp, another user's link may have been planted to have
// the picture replace a file that user may not write: it is refused before the card is read.
TEST(SvgMap, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    const TemporaryDirectory directory;
    const std::string secret = directory.file("secret.conf");
    const std::string shared = directory.file("shared");
    const std::string link = shared + "/card.svg";
    std::ofstream(secret) << "key = 1\n";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);

    const auto run = run_triage(IDLE_CARD, {"--svg", link});
    EXPECT_EQ(run.status, FAILED);
    EXPECT_EQ(run.err,
              fmt::format("Error: write the SVG map to {}\n\nCaused by:\n    {} is a "
                          "symbolic link of another user (uid 65534) in a sticky directory "
                          "that every user may write: it is not followed\n",
                          link, link));
    EXPECT_EQ(read_file(secret), "key = 1\n");
    EXPECT_EQ(names_in(shared), (std::vector<std::string>{"card.svg"}));
    ASSERT_TRUE(run.card);
    EXPECT_EQ(run.card->counters().accesses, 0U);
}

// A pipe nobody reads holds the run before the card is read; a signal that asks the run to stop
// ends that wait as it ends any other.
TEST(SvgMap, ASignalEndsTheWaitForAPipesReader) {
    const TemporaryDirectory directory;
    const std::string pipe = directory.file("map.pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto run = run_triage(IDLE_CARD, {"--svg", pipe},
                                {.send_signal = {{SIGTERM, std::chrono::milliseconds(300)}}});
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(run.err, "Error: interrupted by SIGTERM\n");
    ASSERT_TRUE(run.card);
    EXPECT_EQ(run.card->counters().accesses, 0U);
}

// What is not a regular file is written in place: nothing is created beside it.
TEST(SvgMap, GoesToADeviceInPlace) {
    const auto before = names_in("/dev");
    const auto run = run_triage(IDLE_CARD, {"--svg", "/dev/null"});
    EXPECT_EQ(run.status, NOTHING_FLAGGED) << run.err;
    EXPECT_EQ(names_in("/dev"), before);
}

}  // namespace
}  // namespace vek_triage::end_to_end
