#pragma once

// The tool's fixed texts as the tests expect them, written out once and apart from the tool's
// code: the help screen (also wrapped for narrow terminals), a command-line diagnostic and the
// lines of the two reports.

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace exchange_live_state::expected {

// The file name of the installed tool, which its usage line shows.
inline constexpr std::string_view TOOL_NAME = "exchange_live_state";

inline std::string usage_line(std::string_view program) {
    return "Usage: " + std::string(program) + " [OPTIONS]\n";
}

// The help screen of the tool started under the file name `program`.
inline std::string help_screen(std::string_view program = TOOL_NAME) {
    return "Read live VEK7N exchange state without resetting the device\n"
           "\n" +
           usage_line(program) +
           "\n"
           "Options:\n"
           "      --device <DEVICE>  [default: /dev/vek0]\n"
           "      --tile <TILE>      Logical tiles to inspect. Defaults to every tile with "
           "nonzero exchange\n"
           "                         state or an exception, plus tiles 0 through 3\n"
           "      --program-counter  Also stop context zero briefly to recover its program "
           "counter\n"
           "      --workers          Read worker status and operand pointers instead of "
           "supervisor exchange\n"
           "                         registers\n"
           "  -h, --help             Print help\n";
}

// The help screen of the installed tool on terminals narrower than the screen above: wrapped
// between words, its texts beside the options down to 50 columns and below them under that.
struct WrappedHelpScreen {
    std::size_t width;
    std::string_view text;
};
inline constexpr WrappedHelpScreen WRAPPED_HELP_SCREENS[] = {
    {60,
     "Read live VEK7N exchange state without resetting the device\n"
     "\n"
     "Usage: exchange_live_state [OPTIONS]\n"
     "\n"
     "Options:\n"
     "      --device <DEVICE>  [default: /dev/vek0]\n"
     "      --tile <TILE>      Logical tiles to inspect. Defaults\n"
     "                         to every tile with nonzero exchange\n"
     "                         state or an exception, plus tiles 0\n"
     "                         through 3\n"
     "      --program-counter  Also stop context zero briefly to\n"
     "                         recover its program counter\n"
     "      --workers          Read worker status and operand\n"
     "                         pointers instead of supervisor\n"
     "                         exchange registers\n"
     "  -h, --help             Print help\n"},
    {50,
     "Read live VEK7N exchange state without resetting\n"
     "the device\n"
     "\n"
     "Usage: exchange_live_state [OPTIONS]\n"
     "\n"
     "Options:\n"
     "      --device <DEVICE>  [default: /dev/vek0]\n"
     "      --tile <TILE>      Logical tiles to inspect.\n"
     "                         Defaults to every tile\n"
     "                         with nonzero exchange\n"
     "                         state or an exception,\n"
     "                         plus tiles 0 through 3\n"
     "      --program-counter  Also stop context zero\n"
     "                         briefly to recover its\n"
     "                         program counter\n"
     "      --workers          Read worker status and\n"
     "                         operand pointers instead\n"
     "                         of supervisor exchange\n"
     "                         registers\n"
     "  -h, --help             Print help\n"},
    {49,
     "Read live VEK7N exchange state without resetting\n"
     "the device\n"
     "\n"
     "Usage: exchange_live_state [OPTIONS]\n"
     "\n"
     "Options:\n"
     "      --device <DEVICE>\n"
     "          [default: /dev/vek0]\n"
     "\n"
     "      --tile <TILE>\n"
     "          Logical tiles to inspect. Defaults to\n"
     "          every tile with nonzero exchange state\n"
     "          or an exception, plus tiles 0 through 3\n"
     "\n"
     "      --program-counter\n"
     "          Also stop context zero briefly to\n"
     "          recover its program counter\n"
     "\n"
     "      --workers\n"
     "          Read worker status and operand pointers\n"
     "          instead of supervisor exchange\n"
     "          registers\n"
     "\n"
     "  -h, --help\n"
     "          Print help\n"},
};

// The diagnostic of a wrong command line, as standard error shows it.
inline std::string diagnostic(std::string_view message, std::string_view program = TOOL_NAME) {
    return "error: " + std::string(message) + "\n\n" + usage_line(program) +
           "\nFor more information, try '--help'.\n";
}

// A diagnostic with a tip on what may have been meant.
inline std::string diagnostic_with_tip(std::string_view message, std::string_view tip,
                                       std::string_view program = TOOL_NAME) {
    return "error: " + std::string(message) + "\n\n  tip: " + std::string(tip) + "\n\n" +
           usage_line(program) + "\nFor more information, try '--help'.\n";
}

// What a supervisor line shows; the defaults are a running supervisor with nothing of note.
struct SupervisorFields {
    std::uint16_t logical = 0;
    std::uint16_t physical = 0;
    std::uint32_t context = 1;
    std::string_view ererr = "None";
    std::uint32_t dcount = 0;
    std::uint32_t exchange_control = 0;
    std::uint32_t incoming_mux_pair = 0;
    std::uint32_t incoming_format = 0;
    std::optional<std::uint32_t> pc = std::nullopt;
};

// One line of the supervisor report, without its newline.
inline std::string supervisor_line(const SupervisorFields& line) {
    std::string text = fmt::format(
        "logical={} physical={} context={} ererr={} dcount={} exchangeCtl=0x{:08x} "
        "incomingMuxPair={} incomingFormat={}",
        line.logical, line.physical, line.context, line.ererr, line.dcount, line.exchange_control,
        line.incoming_mux_pair, line.incoming_format);
    if (line.pc) {
        text += fmt::format(" pc=0x{:08x}", *line.pc);
    }
    return text;
}

// What a worker line shows; the defaults are a worker with a clear status word.
struct WorkerFields {
    std::uint16_t logical = 0;
    std::uint32_t worker = 1;
    std::uint32_t status = 0;
    std::string_view exception = "None";
    std::array<std::uint32_t, 3> pointers = {};  // M registers 2, 3 and 4
};

// One line of the worker report, without its newline.
inline std::string worker_line(const WorkerFields& line) {
    return fmt::format("logical={} worker={} status=0x{:08x} exception={} pointers=[{}, {}, {}]",
                       line.logical, line.worker, line.status, line.exception, line.pointers[0],
                       line.pointers[1], line.pointers[2]);
}

}  // namespace exchange_live_state::expected
