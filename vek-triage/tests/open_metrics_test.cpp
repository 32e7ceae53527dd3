// --openmetrics: what node_exporter's textfile collector reads. Compared whole on the demo card,
// then given to real parsers: promtool's (the same Go parser as node_exporter's) and the
// Prometheus Python client's text and OpenMetrics parsers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "triage_run.hpp"
#include "vek_sim/process.hpp"
#include "vek_version/vek_version.hpp"

namespace vek_triage::end_to_end {
namespace {

// The test that runs promtool checks this path for execute permission first and skips when it is
// missing, so the suite still passes on machines without the Prometheus tools.
constexpr const char* PROMTOOL = "/usr/bin/promtool";
// The Python test likewise skips when this interpreter is absent; otherwise it runs
// metrics_probe.py from TRIAGE_TEST_SCRIPTS with it.
constexpr const char* PYTHON = "/usr/bin/python3";

// The time of the read and the walk's duration are the run's own: TIME and SECONDS stand for them.
const std::string DEMO_METRICS =
    "# HELP vek_triage_build_info The vek-triage that wrote these metrics.\n"
    "# TYPE vek_triage_build_info gauge\n"
    "vek_triage_build_info{version=\"" +
    std::string(vek_version::VERSION) +
    "\"} 1\n"
    "# HELP vek_triage_up 1 when the card was read, 0 when it could not be.\n"
    "# TYPE vek_triage_up gauge\n"
    "vek_triage_up{device=\"/dev/vek0\"} 1\n"
    "# HELP vek_triage_last_success_timestamp_seconds When the card was last read whole, in "
    "seconds since the epoch.\n"
    "# TYPE vek_triage_last_success_timestamp_seconds gauge\n"
    "vek_triage_last_success_timestamp_seconds{device=\"/dev/vek0\"} TIME\n"
    "# HELP vek_triage_walk_duration_seconds How long the card was held for its walk, from the "
    "open to the release.\n"
    "# TYPE vek_triage_walk_duration_seconds gauge\n"
    "vek_triage_walk_duration_seconds{device=\"/dev/vek0\"} SECONDS\n"
    "# HELP vek_triage_card_info What the kernel shows of the card behind the node: its PCI "
    "address and identity (empty when it shows nothing).\n"
    "# TYPE vek_triage_card_info gauge\n"
    "vek_triage_card_info{device=\"/dev/vek0\",pci_address=\"\",vendor=\"\",pci_device=\"\","
    "subsystem_vendor=\"\",subsystem_device=\"\",class=\"\",revision=\"\",driver=\"\"} 1\n"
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
    "# HELP vek_triage_crash_protection 1 when the run kept its bracket record, so that the next "
    "run repairs a context bracket it was killed inside; 0 when it could not.\n"
    "# TYPE vek_triage_crash_protection gauge\n"
    "vek_triage_crash_protection{device=\"/dev/vek0\"} 1\n"
    "# HELP vek_triage_tile_condition A condition of a flagged tile; tile is the logical number, "
    "row and column its place on the card.\n"
    "# TYPE vek_triage_tile_condition gauge\n"
    "vek_triage_tile_condition{device=\"/dev/"
    "vek0\",tile=\"5\",physical=\"130\",row=\"2\",column=\"2\","
    "condition=\"receive_error\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/"
    "vek0\",tile=\"5\",physical=\"130\",row=\"2\",column=\"2\","
    "condition=\"supervisor_stopped\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/"
    "vek0\",tile=\"5\",physical=\"130\",row=\"2\",column=\"2\","
    "condition=\"exchange_state\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/"
    "vek0\",tile=\"17\",physical=\"514\",row=\"8\",column=\"2\","
    "condition=\"receive_error\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/"
    "vek0\",tile=\"100\",physical=\"260\",row=\"4\",column=\"4\","
    "condition=\"exchange_state\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/"
    "vek0\",tile=\"731\",physical=\"159\",row=\"2\",column=\"31\","
    "condition=\"receive_error\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/"
    "vek0\",tile=\"731\",physical=\"159\",row=\"2\",column=\"31\","
    "condition=\"supervisor_stopped\"} 1\n"
    "vek_triage_tile_condition{device=\"/dev/"
    "vek0\",tile=\"1000\",physical=\"361\",row=\"5\",column=\"41\","
    "condition=\"exchange_state\"} 1\n"
    "# EOF\n";

// The text with the values of the read's time and the walk's duration replaced by TIME and
// SECONDS, once each is checked to be a number of the form the families give.
std::string without_times(std::string text) {
    // These are the two families whose values change from run to run. Each key ends in '{' so that
    // it matches only sample lines with labels.
    const std::pair<std::string, std::string> timed[] = {
        {"vek_triage_last_success_timestamp_seconds{", "TIME"},
        {"vek_triage_walk_duration_seconds{", "SECONDS"},
    };
    // Each family is handled in turn, and every matching line is handled, so a text with several
    // cards has each card's time and duration checked.
    for (const auto& [series, stand_in] : timed) {
        // The leading newline means only lines that begin with the series name match. The '# HELP'
        // and '# TYPE' lines, which name the family after a prefix, do not. The next search starts
        // one past this line's start, so the replacement below cannot be found again.
        for (std::size_t at = text.find("\n" + series); at != std::string::npos;
             at = text.find("\n" + series, at + 1)) {
            // The label set closes with '} ' just before the value, and adding 2 steps past both
            // characters. For example, '...{device="/dev/vek0"} 0.029420' puts value at the '0'.
            const std::size_t value = text.find("} ", at) + 2;
            // The value runs to the end of its line; every sample line, the last one included, is
            // followed by '\n'.
            const std::size_t end = text.find('\n', value);
            const std::string number = text.substr(value, end - value);
            // The check accepts digits with at least one dot, so '0.029420' passes, while '42',
            // '1e-3' and '-0.5' fail. It uses EXPECT, so the replacement still happens and the
            // whole-text comparison can report any other difference.
            EXPECT_TRUE(number.find_first_not_of("0123456789.") == std::string::npos &&
                        number.find('.') != std::string::npos)
                << series << number;
            // The checked number is replaced by the word TIME or SECONDS, which makes the text
            // equal to DEMO_METRICS across runs.
            text.replace(value, end - value, stand_in);
        }
    }
    // The result is the text with every timed value checked and replaced; all other lines are left
    // byte for byte.
    return text;
}

// As the parsers are given it: plausible values in place of TIME and SECONDS.
std::string with_times(std::string text) {
    // This reverses without_times: it puts numbers back into a text that holds TIME and SECONDS.
    // The numbers have the form that without_times accepts, a dot and digits only, so promtool and
    // the Python parsers see ordinary gauge values.
    for (const auto& [stand_in, value] :
         {std::pair<std::string, std::string>{" TIME\n", " 1797163351.838\n"},
          {" SECONDS\n", " 0.029420\n"}}) {
        // Each search starts again from the beginning. The loop still ends because the inserted
        // numbers never contain ' TIME\n' or ' SECONDS\n'.
        for (std::size_t at = text.find(stand_in); at != std::string::npos;
             at = text.find(stand_in)) {
            // Matching with the leading space and trailing newline replaces only a whole sample
            // value at the end of a line.
            text.replace(at, stand_in.size(), value);
        }
    }
    return text;
}

TEST(OpenMetrics, CardCountsThenOneSeriesPerConditionOfAFlaggedTile) {
    // This time is taken before the run, so the reported read time can be bounded on both sides.
    const auto before = std::chrono::system_clock::now();
    const auto run = run_triage(example_card("stopped-supervisors.card"), {"--openmetrics"});
    // The demo card has five flagged tiles (see vek_triage_flagged_tiles), so the run ends with
    // FLAGGED rather than NOTHING_FLAGGED.
    EXPECT_EQ(run.status, FLAGGED);
    EXPECT_EQ(run.err, "");
    // The whole exposition is compared at once: family order, HELP texts, label order and the
    // closing '# EOF'.
    EXPECT_EQ(without_times(run.out), DEMO_METRICS);
    // The read's time is now's.
    const std::string marker = "vek_triage_last_success_timestamp_seconds{device=\"/dev/vek0\"} ";
    const auto at = run.out.find(marker);
    ASSERT_NE(at, std::string::npos);
    // std::stod reads the number and stops at the newline that follows it.
    const double read_at = std::stod(run.out.substr(at + marker.size()));
    // One second of slack on each side allows for rounding in the printed seconds and for clock
    // steps during the run.
    EXPECT_GE(read_at, std::chrono::duration<double>(before.time_since_epoch()).count() - 1);
    EXPECT_LE(
        read_at,
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() +
            1);
    // Rendering metrics must not change the card's state, just as the other outputs must not.
    expect_card_unchanged(run);
}

// The texts the parsers are given: the demo card's, and one with every family there is.
std::string metrics_of(const std::string& scenario, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--openmetrics"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // Each call starts a full triage run on the given card.
    const auto run = run_triage(scenario, arguments);
    // Both statuses count as success here, since the idle card flags nothing. EXPECT is used so
    // the output is still returned and the parsers report what they make of it.
    EXPECT_TRUE(run.status == FLAGGED || run.status == NOTHING_FLAGGED) << run.err;
    return run.out;
}

struct ParsedCase {
    const char* name;
    std::string text;
    // This is the number of metric families the text must hold. The demo card has 15 HELP/TYPE
    // pairs, and the idle card has 14 because no tile gives a vek_triage_tile_condition series.
    std::size_t families;
};

// The demo case uses the fixed text with numbers filled in, while the other two cases each run
// triage once when this is called.
std::vector<ParsedCase> parsed_cases() {
    return {
        {"demo card", with_times(DEMO_METRICS), 15},
        {"workers and progress",
         metrics_of(example_card("worker-exceptions.card"),
                    {"--workers", "--progress", "--samples", "2", "--interval", "0ms"}),
         19},
        {"nothing flagged", metrics_of(IDLE_CARD, {}), 14},
    };
}

TEST(OpenMetrics, PromtoolChecksTheTextWithoutAComplaint) {
    if (::access(PROMTOOL, X_OK) != 0) {
        GTEST_SKIP() << PROMTOOL << " is not installed (Debian prometheus): ./dev test installs it";
    }
    for (const auto& c : parsed_cases()) {
        SCOPED_TRACE(c.name);
        // 'promtool check metrics' reads the exposition from standard input, which is why the text
        // goes in as input rather than as a file.
        vek_sim::ProcessRequest request{{PROMTOOL, "check", "metrics"}};
        request.input = c.text;
        const auto checked = vek_sim::run_process(request);
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(checked->exit_status, 0) << checked->out << checked->err;
        // promtool prints its lint findings, so empty output and error streams mean no complaint
        // at all, not just a zero exit status.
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
        // The same file name is reused for every case. Each iteration overwrites the previous
        // case's text.
        const std::string file = directory.file("metrics.prom");
        // The temporary ofstream is flushed and closed at the end of this statement, before the
        // probe process opens the file.
        std::ofstream(file) << c.text;
        const auto parsed = vek_sim::run_process(
            {{PYTHON, std::string(TRIAGE_TEST_SCRIPTS) + "/metrics_probe.py", file}});
        ASSERT_TRUE(parsed) << parsed.error();
        // The probe exits with 3 when the Prometheus client library cannot be imported, and its
        // error text names what is missing. GTEST_SKIP here ends the whole test, including the
        // cases not yet parsed.
        if (parsed->exit_status == 3) {
            GTEST_SKIP() << parsed->err << " (Debian python3-prometheus-client): ./dev test "
                         << "installs it";
        }
        ASSERT_EQ(parsed->exit_status, 0) << parsed->err;
        const auto families = lines(parsed->out);
        // The probe prints one line per family for each of its two parsers, text and OpenMetrics,
        // so a text of n families gives 2 × n lines.
        EXPECT_EQ(families.size(), 2 * c.families) << parsed->out;
        for (const auto& family : families) {
            // Every family vek-triage writes is a gauge, so both parsers must report each one as
            // such.
            EXPECT_NE(family.find(" gauge "), std::string::npos) << family;
        }
    }
    // The demo card's families in full, as the OpenMetrics parser read them.
    const std::string file = directory.file("demo.prom");
    std::ofstream(file) << with_times(DEMO_METRICS);
    const auto parsed = vek_sim::run_process(
        {{PYTHON, std::string(TRIAGE_TEST_SCRIPTS) + "/metrics_probe.py", file}});
    ASSERT_TRUE(parsed);
    const auto families = lines(parsed->out);
    // The demo card's text gives 15 families per parser; 2 × 15 = 30 lines.
    ASSERT_EQ(families.size(), 30U);
    // The second half is the OpenMetrics parser's, and the last number on each line is its sample
    // count. For example, supervisors gives 3 (running, stopped, inactive), receive errors give 7
    // (one per error kind, zeros included), and tile conditions give 8, one per condition line in
    // DEMO_METRICS.
    EXPECT_EQ(std::vector(families.begin() + 15, families.end()),
              (std::vector<std::string>{
                  "openmetrics vek_triage_build_info gauge 1",
                  "openmetrics vek_triage_up gauge 1",
                  "openmetrics vek_triage_last_success_timestamp_seconds gauge 1",
                  "openmetrics vek_triage_walk_duration_seconds gauge 1",
                  "openmetrics vek_triage_card_info gauge 1",
                  "openmetrics vek_triage_tiles gauge 1",
                  "openmetrics vek_triage_flagged_tiles gauge 1",
                  "openmetrics vek_triage_unreadable_tiles gauge 1",
                  "openmetrics vek_triage_supervisors gauge 3",
                  "openmetrics vek_triage_receive_error_tiles gauge 7",
                  "openmetrics vek_triage_exchange_state_tiles gauge 1",
                  "openmetrics vek_triage_classes gauge 1",
                  "openmetrics vek_triage_outlier_classes gauge 1",
                  "openmetrics vek_triage_crash_protection gauge 1",
                  "openmetrics vek_triage_tile_condition gauge 8",
              }));
}

}  // namespace
}  // namespace vek_triage::end_to_end
