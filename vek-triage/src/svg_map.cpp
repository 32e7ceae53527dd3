#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>
#include <string_view>
#include <vector>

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
constexpr std::uint32_t LEGEND_COLUMNS = 4;
constexpr std::uint32_t LEGEND_WIDTH = 200;
constexpr std::uint32_t LEGEND_LINE = 18;

}  // namespace

std::string render_svg(const CardReading& card, const CardSummary& summary) {
    const std::uint32_t rows = card.map_rows();
    const std::uint32_t map_bottom = TOP + rows * PITCH;
    const std::uint32_t legend_rows =
        static_cast<std::uint32_t>((LEGEND_CELLS.size() + LEGEND_COLUMNS - 1) / LEGEND_COLUMNS);
    const std::uint32_t width = LEFT + MAP_COLUMNS * PITCH + 20;
    const std::uint32_t height = map_bottom + 20 + legend_rows * LEGEND_LINE + 10;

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
    fmt::format_to(out, "<rect width=\"{}\" height=\"{}\" fill=\"#ffffff\"/>\n", width, height);
    fmt::format_to(out, "<text x=\"{}\" y=\"16\" font-size=\"13\">{}</text>\n", LEFT,
                   xml_text(fmt::format("{}: {} tiles, {} flagged (row = physical / 64, column "
                                        "= physical % 64)",
                                        card.device, summary.tiles, summary.flagged)));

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
        const Cell cell = cell_of(tile, conditions_of(card, tile));
        const auto lines = tile_values(card, tile);
        fmt::format_to(out,
                       "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\">"
                       "<title>{}</title></rect>\n",
                       LEFT + tile.column() * PITCH, TOP + tile.row() * PITCH, CELL, CELL,
                       style_of(cell).colour,
                       xml_text(fmt::format("{}", fmt::join(lines.begin(), lines.end(), "\n"))));
    }
    svg += "</g>\n";

    for (std::size_t i = 0; i < LEGEND_CELLS.size(); ++i) {
        const CellStyle& style = style_of(LEGEND_CELLS[i]);
        const auto x = static_cast<std::uint32_t>(LEFT + (i % LEGEND_COLUMNS) * LEGEND_WIDTH);
        const auto y =
            static_cast<std::uint32_t>(map_bottom + 16 + (i / LEGEND_COLUMNS) * LEGEND_LINE);
        fmt::format_to(out,
                       "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\" "
                       "stroke=\"#808080\" stroke-width=\"0.5\"/>"
                       "<text x=\"{}\" y=\"{}\">{}</text>\n",
                       x, y, CELL, CELL, style.colour, x + CELL + 6, y + CELL - 2,
                       xml_text(style.label));
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace vek_triage
