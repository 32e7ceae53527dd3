#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <iterator>
#include <string_view>
#include <vector>

#include "findings.hpp"
#include "vek_error/shown_text.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"

namespace vek_triage {

namespace {

constexpr std::size_t TEXT_WIDTH = 80;
constexpr std::string_view ROW_LABEL_GAP = "     ";  // the width of a row label, "  22 "

// Appends `text` in the colour of `cell` when colour is on.
void append_coloured(std::string& out, Cell cell, std::string_view text, bool colour) {
    const std::string_view sgr = style_of(cell).ansi;
    if (!colour || sgr.empty()) {
        out += text;
        return;
    }
    fmt::format_to(std::back_inserter(out), "\x1b[{}m{}\x1b[0m", sgr, text);
}

// "Address 8, Workers 2" for the non-zero counts of a by-code table.
template <class Names, std::size_t N>
std::string by_name(const std::array<std::size_t, N>& counts, Names name_of) {
    std::string out;
    for (std::size_t code = 1; code < N; ++code) {
        if (counts[code] != 0) {
            fmt::format_to(std::back_inserter(out), "{}{} {}", out.empty() ? "" : ", ",
                           name_of(code), counts[code]);
        }
    }
    return out;
}

std::string_view plural(std::size_t count, std::string_view one, std::string_view many) {
    return count == 1 ? one : many;
}

// "interrupted by SIGTERM: 1000 tiles not read in full (logical 5, 472-1471)"
void append_interruption(std::string& out, const CardReading& card) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
    std::size_t count = 0;
    for (const TileReading& tile : card.tiles) {
        if (card.read_in_full(tile)) {
            continue;
        }
        ++count;
        if (!ranges.empty() && ranges.back().second + 1 == tile.logical) {
            ranges.back().second = tile.logical;
        } else {
            ranges.emplace_back(tile.logical, tile.logical);
        }
    }
    auto line = std::back_inserter(out);
    fmt::format_to(line, "interrupted by {}: {} {} not read in full",
                   vek_session::signal_name(card.interrupted_by), count,
                   plural(count, "tile", "tiles"));
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        fmt::format_to(line, "{}{}", i == 0 ? " (logical " : ", ", ranges[i].first);
        if (ranges[i].second != ranges[i].first) {
            fmt::format_to(line, "-{}", ranges[i].second);
        }
    }
    out += ranges.empty() ? "\n" : ")\n";
}

void append_summary(std::string& out, const CardReading& card, const CardSummary& summary) {
    auto line = std::back_inserter(out);
    fmt::format_to(line, "vek-triage: {}: {} tiles, {} flagged\n",
                   vek_error::shown_text(card.device), summary.tiles, summary.flagged);
    fmt::format_to(line, "supervisors: {} running, {} stopped, {} inactive\n", summary.running,
                   summary.stopped, summary.inactive);
    const std::size_t receive_errors = summary.receive_error_tiles();
    fmt::format_to(line, "receive errors: {} {}", receive_errors,
                   plural(receive_errors, "tile", "tiles"));
    if (receive_errors != 0) {
        fmt::format_to(line, " ({})", by_name(summary.receive_errors, receive_error_name));
    }
    fmt::format_to(line, "\nexchange state: {} {}\n", summary.exchange_state,
                   plural(summary.exchange_state, "tile", "tiles"));
    if (card.progress) {
        fmt::format_to(line,
                       "not progressing: {} of {} running supervisors ({} samples, {} ms apart)\n",
                       summary.not_progressing, summary.sampled, card.progress->samples,
                       card.progress->interval.count());
    } else {
        out += "not progressing: not sampled (--progress)\n";
    }
    if (card.workers_read) {
        const std::size_t workers = summary.worker_exception_count();
        fmt::format_to(line, "worker exceptions: {} {} on {} {}", workers,
                       plural(workers, "worker", "workers"), summary.worker_exception_tiles,
                       plural(summary.worker_exception_tiles, "tile", "tiles"));
        if (workers != 0) {
            fmt::format_to(line, " ({})", by_name(summary.worker_exceptions, exception_name));
        }
        out += '\n';
    } else {
        out += "worker exceptions: not read (--workers)\n";
    }
    fmt::format_to(line, "unreadable: {} {}\n", summary.unreadable,
                   plural(summary.unreadable, "tile", "tiles"));
    if (card.interrupted_by != 0) {
        append_interruption(out, card);
    }
}

void append_map(std::string& out, const CardReading& card, bool colour) {
    const std::uint32_t rows = card.map_rows();
    std::vector<Cell> cells(std::size_t{rows} * MAP_COLUMNS, Cell::Absent);
    for (const TileReading& tile : card.tiles) {
        if (tile.physical < cells.size()) {
            cells[tile.physical] = cell_of(tile, conditions_of(card, tile));
        }
    }
    // Column numbers: tens above units.
    out += ROW_LABEL_GAP;
    for (std::uint32_t column = 0; column < MAP_COLUMNS; column += 10) {
        fmt::format_to(std::back_inserter(out), "{:<10}", column / 10);
    }
    while (out.back() == ' ') {
        out.pop_back();
    }
    out += '\n';
    out += ROW_LABEL_GAP;
    for (std::uint32_t column = 0; column < MAP_COLUMNS; ++column) {
        out += static_cast<char>('0' + column % 10);
    }
    out += '\n';
    for (std::uint32_t row = 0; row < rows; ++row) {
        fmt::format_to(std::back_inserter(out), "{:>4} ", row);
        // Runs of one kind of cell share one colour sequence.
        std::uint32_t column = 0;
        while (column < MAP_COLUMNS) {
            const Cell cell = cells[std::size_t{row} * MAP_COLUMNS + column];
            std::string run;
            while (column < MAP_COLUMNS && cells[std::size_t{row} * MAP_COLUMNS + column] == cell) {
                run += style_of(cell).glyph;
                ++column;
            }
            append_coloured(out, cell, run, colour);
        }
        out += '\n';
    }
}

void append_legend(std::string& out, bool colour) {
    std::size_t width = 0;
    for (const Cell cell : LEGEND_CELLS) {
        const CellStyle& style = style_of(cell);
        const std::size_t entry = 2 + style.label.size();
        if (width != 0 && width + 2 + entry > TEXT_WIDTH) {
            out += '\n';
            width = 0;
        }
        if (width != 0) {
            out += "  ";
            width += 2;
        }
        append_coloured(out, cell, std::string(1, style.glyph), colour);
        out += ' ';
        out += style.label;
        width += entry;
    }
    out += '\n';
}

void append_flagged(std::string& out, const CardReading& card) {
    bool any = false;
    for (const TileReading& tile : card.tiles) {
        const Conditions conditions = conditions_of(card, tile);
        if (!conditions.any()) {
            continue;
        }
        if (!any) {
            out += "flagged tiles:\n";
            any = true;
        }
        const auto found = findings(card, tile, conditions);
        fmt::format_to(std::back_inserter(out), "{}: {}\n", tile_place(tile),
                       fmt::join(found.begin(), found.end(), "; "));
    }
    if (!any) {
        out += "flagged tiles: none\n";
    }
}

}  // namespace

std::string render_text(const CardReading& card, const CardSummary& summary, bool colour) {
    std::string out;
    append_summary(out, card, summary);
    out += '\n';
    append_map(out, card, colour);
    append_legend(out, colour);
    out += '\n';
    append_flagged(out, card);
    return out;
}

}  // namespace vek_triage
