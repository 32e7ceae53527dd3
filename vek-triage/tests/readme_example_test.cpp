// The README shows vek-triage's text and picture of the hung example card; both must be what the
// command the README gives prints and draws today.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "triage_run.hpp"

namespace vek_triage::end_to_end {
namespace {

std::string source_file(const std::string& name) {
    std::ifstream file(std::string(PROJECT_SOURCE) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// The fenced block that follows the first line starting with `lead`.
std::string block_after(const std::string& text, const std::string& lead) {
    const std::size_t at = text.find("\n" + lead);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t open = text.find("```\n", at);
    const std::size_t close = text.find("\n```\n", open);
    return text.substr(open + 4, close + 1 - (open + 4));
}

TEST(ReadmeExample, TheHungCardsTextAndPictureAreWhatTheCommandGives) {
    const TemporaryDirectory directory;
    const std::string svg = directory.file("hung-card.svg");
    const auto run =
        run_triage(example_card("hung.card"),
                   {"--progress", "--workers", "--program", HUNG_PROGRAM, "--svg", svg});
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    const std::string readme = source_file("README.md");
    EXPECT_EQ(block_after(readme, "The text output on `vek-sim/examples/hung.card`"), run.out);
    std::ifstream drawn(svg);
    std::ostringstream picture;
    picture << drawn.rdbuf();
    EXPECT_TRUE(without_provenance(picture.str()) ==
                without_provenance(source_file("docs/hung-card.svg")))
        << "docs/hung-card.svg is not what vek-triage draws: regenerate it with the README's "
           "command";
    expect_card_unchanged(run);
}

}  // namespace
}  // namespace vek_triage::end_to_end
