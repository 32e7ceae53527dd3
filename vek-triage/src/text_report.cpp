/*
 * Renders a card reading and its analysis as a plain-text report: summary counts, a glyph map of
 * the tiles by physical position, the legend, the tile classes, and optionally one line per
 * flagged tile. The single-card render_text calls the append_ helpers in that fixed order on one
 * growing string. The multi-card overload analyses each card that was read and separates the
 * reports with blank lines. Colour comes from each cell style's ANSI SGR code and is left out when
 * the map is Plain. The wrapping helpers keep lines within TEXT_WIDTH columns, measured by
 * columns_of rather than by bytes.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "class_words.hpp"
#include "findings.hpp"
#include "vek_error/shown_text.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"

namespace vek_triage {

namespace {

constexpr std::size_t TEXT_WIDTH = 80;
// Five characters, matching the "{:>4} " row label that append_map writes, so the column headings
// line up over the cells.
constexpr std::string_view ROW_LABEL_GAP = "     ";  // the width of a row label, "  22 "

// Appends `text` in the colour of `cell` when the map is coloured.
void append_coloured(std::string& out, Cell cell, std::string_view text, MapColour colour) {
    const std::string_view sgr = style_of(cell).ansi;
    // A cell whose style has no SGR code stays uncoloured even when colour is on; each coloured
    // run ends with a reset.
    if (colour == MapColour::Plain || sgr.empty()) {
        out += text;
        return;
    }
    fmt::format_to(std::back_inserter(out), "\x1b[{}m{}\x1b[0m", sgr, text);
}

// "Address 8, Workers 2" for the non-zero counts of a by-code table.
template <class Names, std::size_t N>
std::string by_name(const std::array<std::size_t, N>& counts, Names name_of) {
    std::string out;
    // Code 0 is never listed, so the loop starts at 1. If every other count is zero the result is
    // empty, which is why callers print it only for a non-zero total.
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

// Appends `lead` and the items joined by `separator`, broken into lines of at most TEXT_WIDTH
// columns (an item longer than a line keeps a line of its own), the lines after the first
// indented by `indent`; after `most_lines` lines, the count of the items left.
void append_wrapped(std::string& out, std::string_view lead, const std::vector<std::string>& items,
                    std::string_view separator, std::size_t indent, std::size_t most_lines) {
    // The lead counts towards the first line's width, so a long lead leaves less room for the
    // first items.
    std::size_t width = columns_of(lead);
    std::size_t lines = 1;
    out += lead;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool last = i + 1 == items.size();
        const std::string item = items[i] + (last ? "" : std::string(separator));
        // The separator's trailing space is not needed at a line's end.
        const std::size_t needed =
            columns_of(item) - (last ? 0 : (separator.ends_with(' ') ? 1 : 0));
        // A break happens only when the line holds more than its indent. An item wider than a
        // whole line therefore still goes onto a line of its own instead of looping. With lead "
        // " and indent 6, the first item never breaks.
        if (width > indent && width + needed > TEXT_WIDTH) {
            // The "… N more" count includes the item that did not fit. With 5 items and the third
            // not fitting on the last allowed line, it reads "… 3 more".
            if (lines == most_lines) {
                fmt::format_to(std::back_inserter(out), "… {} more", items.size() - i);
                break;
            }
            // Drops the separator's trailing space before the line break, which is why needed left
            // that space out.
            while (out.back() == ' ') {
                out.pop_back();
            }
            out += '\n';
            out.append(indent, ' ');
            width = indent;
            ++lines;
        }
        out += item;
        width += columns_of(item);
    }
    // Trims the trailing space after the last item or after "… N more". out always holds at least
    // the lead here.
    while (out.back() == ' ') {
        out.pop_back();
    }
    out += '\n';
}

// "  not sampled: logical 5 (program counter: device timeout: stopping tile context)": the
// running supervisors the sampling left out, one line per reason.
void append_not_sampled(std::string& out, const CardReading& card, const CardSummary& summary) {
    constexpr std::size_t MOST_TILES = 8;
    // A vector with a linear search rather than a map, so that reasons appear in the order their
    // first tile was met.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> by_reason;
    for (const std::size_t index : summary.not_sampled) {
        const TileReading& tile = card.tiles[index];
        // A supervisor seen running is left out only after a failed read of its tile.
        std::string reason = tile.failure
                                 ? fmt::format("{}: {}", tile.failure->read, tile.failure->message)
                                 : std::string("not sampled");
        auto group = std::find_if(by_reason.begin(), by_reason.end(),
                                  [&](const auto& entry) { return entry.first == reason; });
        if (group == by_reason.end()) {
            by_reason.emplace_back(std::move(reason), std::vector<std::uint32_t>{});
            group = std::prev(by_reason.end());
        }
        group->second.push_back(tile.logical);
    }
    for (const auto& [reason, tiles] : by_reason) {
        // At most MOST_TILES logical numbers are shown per reason. With 10 tiles, 8 are listed and
        // " and 2 more" follows.
        std::string line = fmt::format(
            "  not sampled: logical {}",
            fmt::join(
                tiles.begin(),
                tiles.begin() + static_cast<std::ptrdiff_t>(std::min(tiles.size(), MOST_TILES)),
                ", "));
        if (tiles.size() > MOST_TILES) {
            line += fmt::format(" and {} more", tiles.size() - MOST_TILES);
        }
        const std::string because = fmt::format("({})", reason);
        // The parenthesised reason moves to its own line, indented by four, when adding it with
        // its space would pass TEXT_WIDTH.
        line += columns_of(line) + 1 + columns_of(because) > TEXT_WIDTH ? "\n    " : " ";
        out += line + because + '\n';
    }
}

// "interrupted by SIGTERM: 1000 tiles not read in full"
// "  logical 5, 472–1471"
void append_interruption(std::string& out, const CardReading& card) {
    std::vector<std::uint16_t> not_read;
    for (const TileReading& tile : card.tiles) {
        if (!card.read_in_full(tile)) {
            not_read.push_back(tile.logical);
        }
    }
    const std::size_t count = not_read.size();
    fmt::format_to(std::back_inserter(out), "interrupted by {}: {} {} not read in full\n",
                   vek_session::signal_name(card.interrupted_by), count,
                   plural(count, "tile", "tiles"));
    if (count != 0) {
        // The not-read tiles are shown as logical ranges, at most two lines with continuation
        // lines indented by four.
        append_wrapped(out, "  logical ", logical_range_words(not_read), ", ", 4, 2);
    }
}

void append_summary(std::string& out, const CardReading& card, const CardSummary& summary) {
    auto line = std::back_inserter(out);
    fmt::format_to(line, "vek-triage: {}: {} tiles, {} flagged\n",
                   vek_error::shown_text(card.device), summary.tiles, summary.flagged);
    fmt::format_to(line, "supervisors: {} running, {} stopped, {} inactive\n", summary.running,
                   summary.stopped, summary.inactive);
    const std::size_t receive_errors = summary.receive_error_tiles();
    // This line has no newline yet: the optional per-code breakdown follows, and the next format
    // starts with "\n".
    fmt::format_to(line, "receive errors: {} {}", receive_errors,
                   plural(receive_errors, "tile", "tiles"));
    if (receive_errors != 0) {
        fmt::format_to(line, " ({})", by_name(summary.receive_errors, receive_error_name));
    }
    fmt::format_to(line, "\nexchange state: {} {}\n", summary.exchange_state,
                   plural(summary.exchange_state, "tile", "tiles"));
    // Progress counts mean something only when progress was sampled. Otherwise the report names
    // the option that turns sampling on.
    if (card.progress) {
        fmt::format_to(line,
                       "not progressing: {} of {} running supervisors ({} samples, {} ms apart)\n",
                       summary.not_progressing, summary.sampled, card.progress->samples,
                       card.progress->interval.count());
        append_not_sampled(out, card, summary);
    } else {
        out += "not progressing: not sampled (--progress)\n";
    }
    // Worker exceptions follow the same pattern: counts only when workers were read, else the
    // option that enables it.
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

void append_map(std::string& out, const CardReading& card, MapColour colour) {
    const std::uint32_t rows = card.map_rows();
    // A row-major grid, index row * MAP_COLUMNS + column, where every slot starts Absent.
    // Positions with no tile show the Absent glyph.
    std::vector<Cell> cells(std::size_t{rows} * MAP_COLUMNS, Cell::Absent);
    for (const TileReading& tile : card.tiles) {
        // A tile whose physical index lies outside the grid is left off the map rather than
        // written out of bounds.
        if (tile.physical < cells.size()) {
            cells[tile.physical] = cell_of(tile, conditions_of(card, tile));
        }
    }
    // Column numbers: tens above units.
    out += ROW_LABEL_GAP;
    for (std::uint32_t column = 0; column < MAP_COLUMNS; column += 10) {
        // The tens digit is printed every ten columns and padded to ten characters, so it sits
        // above the units digit 0 of its decade. Column 23 reads "2" above its decade and "3" in
        // the units line.
        fmt::format_to(std::back_inserter(out), "{:<10}", column / 10);
    }
    // Removes the padding after the last tens digit so the heading line has no trailing spaces.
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
            // The cell starting a run. The inner loop takes columns while they show the same cell,
            // so a run never crosses a row's end.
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

void append_legend(std::string& out, MapColour colour) {
    out += "each tile shows its most serious condition, in this order:\n";
    std::size_t width = 0;
    for (const Cell cell : LEGEND_CELLS) {
        const CellStyle& style = style_of(cell);
        // An entry is the glyph, a space and the label. The width uses the label's byte size, not
        // columns_of.
        const std::size_t entry = 2 + style.label.size();
        // Wraps before an entry that, with its two-space separator, would pass TEXT_WIDTH. The
        // first entry of a line never wraps.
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

void append_classes(std::string& out, const CardReading& card, const CardAnalysis& analysis,
                    MapColour colour) {
    fmt::format_to(std::back_inserter(out), "{}:\n", classes_heading(analysis));
    for (const TileClass& tile_class : analysis.classes) {
        const TileReading& representative = card.tiles[tile_class.representative()];
        const Cell cell = cell_of(representative, tile_class.conditions);
        // The class's glyph comes from its representative tile and the class's conditions, so it
        // matches that tile's cell on the map.
        append_coloured(out, cell, std::string(1, style_of(cell).glyph), colour);
        append_wrapped(out, fmt::format(" {}: ", class_size(tile_class)),
                       class_phrases(analysis, tile_class), "; ", 4, 4);
        append_wrapped(out, "    logical ", range_words(card, tile_class), ", ", 6, 2);
        append_wrapped(out, "    ", region_words(tile_class), "; ", 6, 2);
        fmt::format_to(std::back_inserter(out), "    look at {}: {}\n", representative.logical,
                       vek_error::shown_text(inspect_command(card, tile_class)));
    }
}

void append_flagged(std::string& out, const CardReading& card, const Program* program) {
    bool any = false;
    for (const TileReading& tile : card.tiles) {
        const Conditions conditions = conditions_of(card, tile);
        if (!conditions.any()) {
            continue;
        }
        // The heading is written lazily at the first flagged tile. If no tile is flagged, the
        // closing branch prints "none" instead.
        if (!any) {
            out += "flagged tiles:\n";
            any = true;
        }
        const auto found = findings(card, tile, conditions, program);
        fmt::format_to(std::back_inserter(out), "{}: {}\n", tile_place(tile),
                       fmt::join(found.begin(), found.end(), "; "));
    }
    if (!any) {
        out += "flagged tiles: none\n";
    }
}

}  // namespace

std::string render_text(const CardReading& card, const CardAnalysis& analysis,
                        TextOptions options) {
    std::string out;
    append_summary(out, card, analysis.summary);
    out += '\n';
    append_map(out, card, options.colour);
    append_legend(out, options.colour);
    out += '\n';
    append_classes(out, card, analysis, options.colour);
    if (options.tiles) {
        out += '\n';
        append_flagged(out, card, analysis.program);
    }
    return out;
}

std::string failure_line(const RunError& failure) {
    std::string line;
    // Walks the cause chain from the top error outwards, joining messages with ": ", so the
    // outermost context comes first.
    for (const vek_error::Error* error = &failure.top(); error != nullptr; error = error->cause()) {
        line += line.empty() ? "" : ": ";
        line += error->message();
    }
    return line;
}

std::string render_text(const CardResults& cards, TextOptions options, const Program* program) {
    std::string out;
    for (const CardResult& card : cards) {
        if (card.reading) {
            // A blank line goes before every report except the first written one. Skipped failures
            // add nothing, so there are no doubled blank lines.
            out += out.empty() ? "" : "\n";
            out += render_text(*card.reading, analyse(*card.reading, program), options);
        } else if (cards.size() > 1) {
            out += out.empty() ? "" : "\n";
            fmt::format_to(std::back_inserter(out), "vek-triage: {}: not read: {}\n",
                           vek_error::shown_text(card.device), failure_line(card.reading.error()));
        }
    }
    return out;
}

}  // namespace vek_triage
