// --openmetrics: what node_exporter's textfile collector reads. Compared whole on the demo card,
// then given to real parsers: promtool's (the same Go parser as node_exporter's) and the
// Prometheus Python client's text and OpenMetrics parsers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "triage_run.hpp"
#include "vek_sim/process.hpp"

namespace vek_triage::end_to_end {
namespace {

constexpr const char* PROMTOOL = "/usr/bin/promtool";
constexpr const char* PYTHON = "/usr/bin/python3";

const std::string DEMO_METRICS =
    "# HELP vek_triage_tiles Tiles of the card that the walk visited.\n"
    "# TYPE vek_triage_tiles gauge\n"
    "vek_triage_tiles{device=\"/dev/vek0\"} 1472\n"
    "# HELP vek_triage_flagged_tiles Tiles with at least one condition worth a look.\n"
    "# TYPE vek_triage_flagged_tiles gauge\n"
    "vek_triage_flagged_tiles{device=\"/dev/vek0\"} 5\n"
    "# HELP vek_triage_unreadable_tiles Tiles for which a read failed.\n"
    "# TYPE vek_triage_unreadable_tiles gauge\n"
    "vek_triage_unreadable_tiles{device=\"/dev/vek0\"} 0\n"
    "# HELP vek_triage_supervisors Supervisors by run state.\n"
    "# TYPE vek_triage_supervisors gauge\n"
    "vek_triage_supervisors{device=\"/dev/vek0\",state=\"running\"} 1469\n"
    "vek_triage_supervisors{device=\"/dev/vek0\",state=\"stopped\"} 2\n"
    "vek_triage_supervisors{device=\"/dev/vek0\",state=\"inactive\"} 1\n"
    "# HELP vek_triage_receive_error_tiles Tiles by exchange receive error.\n"
    "# TYPE vek_triage_receive_error_tiles gauge\n"
    "vek_triage_receive_error_tiles{device=\"/dev/vek0\",error=\"InstructionClash\"} 1\n"
    "vek_triage_receive_error_tiles{device=\"/dev/vek0\",error=\"InstructionFetchClash\"} 0\n"
    "vek_triage_receive_error_tiles{device=\"/dev/vek0\",error=\"Address\"} 1\n"
    "vek_triage_receive_error_tiles{device=\"/dev/vek0\",error=\"Workers\"} 1\n"
    "vek_triage_receive_error_tiles{device=\"/dev/vek0\",error=\"DataBreak\"} 0\n"
    "vek_triage_receive_error_tiles{device=\"/dev/vek0\",error=\"Configuration\"} 0\n"
    "vek_triage_receive_error_tiles{device=\"/dev/vek0\",error=\"Modification\"} 0\n"
    "# HELP vek_triage_exchange_state_tiles Tiles with a non-zero exchange state word.\n"
    "# TYPE vek_triage_exchange_state_tiles gauge\n"
    "vek_triage_exchange_state_tiles{device=\"/dev/vek0\"} 3\n"
    "# HELP vek_triage_classes Classes of tiles alike: equal condition and counter.\n"
    "# TYPE vek_triage_classes gauge\n"
    "vek_triage_classes{device=\"/dev/vek0\"} 6\n"
    "# HELP vek_triage_outlier_classes Classes of few tiles beside a far larger class of tiles "
    "that behave otherwise.\n"
    "# TYPE vek_triage_outlier_classes gauge\n"
    "vek_triage_outlier_classes{device=\"/dev/vek0\"} 5\n"
    "# HELP vek_triage_tile_condition A condition of a flagged tile; tile is the logical number.\n"
    "# TYPE vek_triage_tile_condition gauge\n"
    "vek_triage_tile_condition{device=\"/dev/vek0\",tile=\"5\",physical=\"130\","
    "condition=\"receive_error\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/vek0\",tile=\"5\",physical=\"130\","
    "condition=\"supervisor_stopped\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/vek0\",tile=\"5\",physical=\"130\","
    "condition=\"exchange_state\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/vek0\",tile=\"17\",physical=\"514\","
    "condition=\"receive_error\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/vek0\",tile=\"100\",physical=\"260\","
    "condition=\"exchange_state\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/vek0\",tile=\"731\",physical=\"159\","
    "condition=\"receive_error\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/vek0\",tile=\"731\",physical=\"159\","
    "condition=\"supervisor_stopped\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/vek0\",tile=\"1000\",physical=\"361\","
    "condition=\"exchange_state\"} 1\n"
    "# EOF\n";

TEST(OpenMetrics, CardCountsThenOneSeriesPerConditionOfAFlaggedTile) {
    const auto run = run_triage(example_card("stopped-supervisors.card"), {"--openmetrics"});
    EXPECT_EQ(run.status, FLAGGED);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, DEMO_METRICS);
    expect_card_unchanged(run);
}

// The texts the parsers are given: the demo card's, and one with every family there is.
std::string metrics_of(const std::string& scenario, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--openmetrics"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto run = run_triage(scenario, arguments);
    EXPECT_TRUE(run.status == FLAGGED || run.status == NOTHING_FLAGGED) << run.err;
    return run.out;
}

struct ParsedCase {
    const char* name;
    std::string text;
    std::size_t families;
};

std::vector<ParsedCase> parsed_cases() {
    return {
        {"demo card", DEMO_METRICS, 9},
        {"workers and progress",
         metrics_of(example_card("worker-exceptions.card"),
                    {"--workers", "--progress", "--samples", "2", "--interval", "0ms"}),
         11},
        {"nothing flagged", metrics_of(RUNNING_CARD, {}), 8},
    };
}

TEST(OpenMetrics, PromtoolChecksTheTextWithoutAComplaint) {
    if (::access(PROMTOOL, X_OK) != 0) {
        GTEST_SKIP() << PROMTOOL << " is not installed (Debian prometheus): ./dev test installs it";
    }
    for (const auto& c : parsed_cases()) {
        SCOPED_TRACE(c.name);
        vek_sim::ProcessRequest request{{PROMTOOL, "check", "metrics"}};
        request.input = c.text;
        const auto checked = vek_sim::run_process(request);
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(checked->exit_status, 0) << checked->out << checked->err;
        EXPECT_EQ(checked->out + checked->err, "");
    }
}

TEST(OpenMetrics, ThePythonClientParsesItAsTextAndAsOpenMetrics) {
    if (::access(PYTHON, X_OK) != 0) {
        GTEST_SKIP() << PYTHON << " is not installed";
    }
    const TemporaryDirectory directory;
    for (const auto& c : parsed_cases()) {
        SCOPED_TRACE(c.name);
        const std::string file = directory.file("metrics.prom");
        std::ofstream(file) << c.text;
        const auto parsed = vek_sim::run_process(
            {{PYTHON, std::string(TRIAGE_TEST_SCRIPTS) + "/metrics_probe.py", file}});
        ASSERT_TRUE(parsed) << parsed.error();
        if (parsed->exit_status == 3) {
            GTEST_SKIP() << parsed->err << " (Debian python3-prometheus-client): ./dev test "
                         << "installs it";
        }
        ASSERT_EQ(parsed->exit_status, 0) << parsed->err;
        const auto families = lines(parsed->out);
        EXPECT_EQ(families.size(), 2 * c.families) << parsed->out;
        for (const auto& family : families) {
            EXPECT_NE(family.find(" gauge "), std::string::npos) << family;
        }
    }
    // The demo card's families in full, as the OpenMetrics parser read them.
    const std::string file = directory.file("demo.prom");
    std::ofstream(file) << DEMO_METRICS;
    const auto parsed = vek_sim::run_process(
        {{PYTHON, std::string(TRIAGE_TEST_SCRIPTS) + "/metrics_probe.py", file}});
    ASSERT_TRUE(parsed);
    const auto families = lines(parsed->out);
    ASSERT_EQ(families.size(), 18U);
    EXPECT_EQ(std::vector(families.begin() + 9, families.end()),
              (std::vector<std::string>{
                  "openmetrics vek_triage_tiles gauge 1",
                  "openmetrics vek_triage_flagged_tiles gauge 1",
                  "openmetrics vek_triage_unreadable_tiles gauge 1",
                  "openmetrics vek_triage_supervisors gauge 3",
                  "openmetrics vek_triage_receive_error_tiles gauge 7",
                  "openmetrics vek_triage_exchange_state_tiles gauge 1",
                  "openmetrics vek_triage_classes gauge 1",
                  "openmetrics vek_triage_outlier_classes gauge 1",
                  "openmetrics vek_triage_tile_condition gauge 8",
              }));
}

}  // namespace
}  // namespace vek_triage::end_to_end
