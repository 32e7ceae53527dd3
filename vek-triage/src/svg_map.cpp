#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>
#include <string_view>
#include <vector>

#include "class_words.hpp"
#include "escapes.hpp"
#include "findings.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"

namespace vek_triage {

namespace {

// Geometry in pixels: a cell and the gap after it, the margins left of and above the map.
constexpr std::uint32_t CELL = 12;
constexpr std::uint32_t PITCH = CELL + 1;
constexpr std::uint32_t LEFT = 40;
constexpr std::uint32_t TOP = 40;
constexpr std::uint32_t MARK = 5;  // the side of the corner mark of a second condition
constexpr std::uint32_t LEGEND_COLUMNS = 4;
constexpr std::uint32_t LEGEND_WIDTH = 200;
constexpr std::uint32_t LINE = 14;
// Ranges and regions a class line shows before it says how many more there are.
constexpr std::size_t MOST_WORDS = 8;
// Characters of the provenance per line: the widest that stays inside the picture at 10 px.
constexpr std::size_t PROVENANCE_LINE = 130;

using Out = std::back_insert_iterator<std::string>;

// A cell's square, its glyph for a condition (so that colour never carries the meaning alone),
// and the mark of a second condition in its top right corner.
void cell(Out out, std::uint32_t x, std::uint32_t y, Cell drawn, std::optional<Condition> second,
          std::string_view title) {
    const CellStyle& style = style_of(drawn);
    fmt::format_to(out, "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\">", x, y,
                   CELL, CELL, style.colour);
    if (!title.empty()) {
        fmt::format_to(out, "<title>{}</title>", title);
    }
    fmt::format_to(out, "</rect>");
    if (drawn != Cell::Running && drawn != Cell::Inactive && drawn != Cell::Absent) {
        fmt::format_to(out,
                       "<text x=\"{}\" y=\"{}\" class=\"glyph\" fill=\"{}\">{}</text>", x + CELL / 2,
                       y + CELL - 3, style.ink, xml_text(std::string(1, style.glyph)));
    }
    if (second) {
        const CellStyle& mark = style_of(cell_of(*second));
        fmt::format_to(out,
                       "<polygon points=\"{},{} {},{} {},{}\" fill=\"{}\" stroke=\"#ffffff\" "
                       "stroke-width=\"0.5\" class=\"second\"><title>also {}</title></polygon>",
                       x + CELL - MARK, y, x + CELL, y, x + CELL, y + MARK, mark.colour,
                       xml_text(mark.label));
    }
    fmt::format_to(out, "\n");
}

// At most MOST_WORDS of them, then how many more.
std::string some_of(const std::vector<std::string>& words, std::string_view separator) {
    if (words.size() <= MOST_WORDS) {
        return fmt::format("{}", fmt::join(words, separator));
    }
    return fmt::format("{}{}\u2026 {} more",
                       fmt::join(words.begin(), words.begin() + MOST_WORDS, separator), separator,
                       words.size() - MOST_WORDS);
}

void text_line(Out out, std::uint32_t x, std::uint32_t y, std::string_view text,
               std::string_view extra = {}) {
    fmt::format_to(out, "<text x=\"{}\" y=\"{}\"{}>{}</text>\n", x, y, extra, xml_text(text));
}

// The provenance cut into lines that fit the picture, so that a picture made of it keeps every
// option: after a space or a comma where one is near enough, else where the line is full. Cut at
// characters, never inside one (UTF-8), and nothing dropped: the lines put together are the text.
std::vector<std::string_view> wrapped(std::string_view text) {
    const auto starts_character = [&](std::size_t at) {
        return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U;
    };
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = 0;
        std::size_t characters = 0;
        std::size_t last_break = 0;
        while (end < text.size() && characters < PROVENANCE_LINE) {
            const char c = text[end];
            ++end;
            while (!starts_character(end)) {
                ++end;
            }
            ++characters;
            if (c == ' ' || c == ',') {
                last_break = end;
            }
        }
        if (end < text.size() && last_break != 0) {
            end = last_break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

}  // namespace

std::string render_svg(const RunRecord& run, const CardReading& card,
                       const CardAnalysis& analysis) {
    const CardSummary& summary = analysis.summary;
    const std::uint32_t rows = card.map_rows();
    const std::uint32_t map_bottom = TOP + rows * PITCH;
    const std::uint32_t legend_rows =
        static_cast<std::uint32_t>((LEGEND_CELLS.size() + LEGEND_COLUMNS - 1) / LEGEND_COLUMNS);
    const std::uint32_t legend_top = map_bottom + 14 + LINE;
    const std::uint32_t classes_top = legend_top + legend_rows * (LINE + 4) + 10;
    const auto class_count = static_cast<std::uint32_t>(analysis.classes.size());
    const std::uint32_t provenance_top = classes_top + LINE + class_count * 2 * LINE + 8;
    const std::uint32_t width = LEFT + MAP_COLUMNS * PITCH + 20;
    const std::string provenance =
        fmt::format("Drawn {} on {} by {} {} from {} with options {}{}", run.time, run.host,
                    run.command, run.version, card.device, run.options,
                    run.read_from ? ", read back from " + *run.read_from : "");
    const auto provenance_lines = wrapped(provenance);
    const auto provenance_height = static_cast<std::uint32_t>(provenance_lines.size()) * LINE;
    const std::uint32_t height = provenance_top + provenance_height + 8;

    std::string svg;
    auto out = std::back_inserter(svg);
    fmt::format_to(out,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
                   "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\" font-size=\"10\">\n",
                   width, height);
    fmt::format_to(out, "<title>{}</title>\n",
                   xml_text(fmt::format("vek-triage: {}: {} tiles, {} flagged", card.device,
                                        summary.tiles, summary.flagged)));
    svg += "<style>.glyph{font-size:9px;font-weight:bold;text-anchor:middle;"
           "pointer-events:none}</style>\n";
    fmt::format_to(out, "<rect width=\"{}\" height=\"{}\" fill=\"#ffffff\"/>\n", width, height);
    text_line(out, LEFT, 16,
              fmt::format("{}: {} tiles, {} flagged (row = physical / 64, column = physical % 64)",
                          card.device, summary.tiles, summary.flagged),
              " font-size=\"13\"");

    // Column numbers every eight columns, row numbers every row.
    for (std::uint32_t column = 0; column < MAP_COLUMNS; column += 8) {
        fmt::format_to(out, "<text x=\"{}\" y=\"{}\">{}</text>\n", LEFT + column * PITCH, TOP - 4,
                       column);
    }
    for (std::uint32_t row = 0; row < rows; ++row) {
        fmt::format_to(out, "<text x=\"{}\" y=\"{}\" text-anchor=\"end\">{}</text>\n", LEFT - 6,
                       TOP + row * PITCH + CELL - 2, row);
    }

    svg += "<g stroke=\"none\">\n";
    for (const TileReading& tile : card.tiles) {
        const Conditions conditions = conditions_of(card, tile);
        const auto lines = tile_values(card, tile, analysis.program);
        cell(out, LEFT + tile.column() * PITCH, TOP + tile.row() * PITCH, cell_of(tile, conditions),
             secondary_condition(conditions),
             xml_text(fmt::format("{}", fmt::join(lines.begin(), lines.end(), "\n"))));
    }
    svg += "</g>\n";

    // The legend, in the order of precedence.
    text_line(out, LEFT, map_bottom + 16,
              "Each tile shows its most serious condition, in this order; a mark in its top "
              "right corner shows the next one it has:");
    for (std::size_t i = 0; i < LEGEND_CELLS.size(); ++i) {
        const CellStyle& style = style_of(LEGEND_CELLS[i]);
        const auto x = static_cast<std::uint32_t>(LEFT + (i % LEGEND_COLUMNS) * LEGEND_WIDTH);
        const auto y =
            static_cast<std::uint32_t>(legend_top + (i / LEGEND_COLUMNS) * (LINE + 4));
        cell(out, x, y, LEGEND_CELLS[i], std::nullopt, {});
        text_line(out, x + CELL + 6, y + CELL - 2,
                  fmt::format("{}. {}", i + 1, style.label));
    }

    // The classes, so that a picture made of the map still says what was found.
    text_line(out, LEFT, classes_top, classes_heading(analysis), " font-weight=\"bold\"");
    std::uint32_t y = classes_top + LINE;
    for (const TileClass& tile_class : analysis.classes) {
        const TileReading& representative = card.tiles[tile_class.representative()];
        cell(out, LEFT, y - CELL + 2, cell_of(representative, tile_class.conditions),
             secondary_condition(tile_class.conditions), {});
        const auto phrases = class_phrases(analysis, tile_class);
        text_line(out, LEFT + CELL + 6, y,
                  fmt::format("{}: {}", class_size(tile_class), fmt::join(phrases, "; ")));
        text_line(out, LEFT + CELL + 6, y + LINE,
                  fmt::format("logical {}; {}; look at {}: {}",
                              some_of(range_words(card, tile_class), ", "),
                              some_of(region_words(tile_class), "; "), representative.logical,
                              inspect_command(card, tile_class)),
                  " fill=\"#404040\"");
        y += 2 * LINE;
    }

    fmt::format_to(out, "<text x=\"{}\" y=\"{}\" id=\"provenance\" fill=\"#404040\">", LEFT,
                   provenance_top);
    for (std::size_t i = 0; i < provenance_lines.size(); ++i) {
        fmt::format_to(out, "<tspan x=\"{}\" dy=\"{}\">{}</tspan>", LEFT, i == 0 ? 0 : LINE,
                       xml_text(provenance_lines[i]));
    }
    svg += "</text>\n";
    svg += "</svg>\n";
    return svg;
}

}  // namespace vek_triage
