/*
 * Turns tile classes, number runs and program counters into the short phrases the reports print.
 * Runs are written with an en dash, and a single number stands alone when first equals last.
 * Counts choose singular or plural. class_phrases walks the conditions in PRECEDENCE order and
 * then adds one supervisor phrase unless an earlier phrase already covers it. columns_of measures
 * UTF-8 text for alignment, since the dash takes one column but three bytes.
 */
#include "class_words.hpp"

#include <fmt/format.h>

#include "vek_triage/program.hpp"

namespace vek_triage {

namespace {

constexpr std::string_view DASH = "\u2013";

std::string span(std::uint32_t first, std::uint32_t last) {
    // span(3, 3) gives "3" and span(3, 7) gives "3–7".
    return first == last ? fmt::format("{}", first) : fmt::format("{}{}{}", first, DASH, last);
}

std::string_view plural(std::size_t count, std::string_view one, std::string_view many) {
    return count == 1 ? one : many;
}

}  // namespace

std::string pc_text(std::uint32_t pc, const Program* program) {
    std::string text = fmt::format("0x{:08x}", pc);
    if (program != nullptr) {
        // The location is appended only when locate yields non-empty text, so an unknown counter
        // stays bare hex.
        if (const std::string where = program->locate(pc).text(); !where.empty()) {
            text += ' ';
            text += where;
        }
    }
    return text;
}

std::vector<std::string> range_words(const CardReading& card, const TileClass& tile_class) {
    std::vector<std::string> words;
    for (const TileRange& range : logical_ranges(card, tile_class)) {
        words.push_back(span(range.first, range.last));
    }
    return words;
}

std::vector<std::string> logical_range_words(const std::vector<std::uint16_t>& ascending) {
    std::vector<std::string> words;
    // This walks runs of consecutive numbers: {4, 5, 6, 9} gives "4–6" and "9". Each word ends at
    // the first gap.
    for (std::size_t first = 0; first < ascending.size();) {
        std::size_t last = first;
        // The uint16_t operands promote to int, so 65535 + 1 is 65536 and cannot wrap around to
        // match 0.
        while (last + 1 < ascending.size() && ascending[last + 1] == ascending[last] + 1) {
            ++last;
        }
        words.push_back(span(ascending[first], ascending[last]));
        first = last + 1;
    }
    return words;
}

std::vector<std::string> region_words(const TileClass& tile_class) {
    std::vector<std::string> words;
    for (const Region& region : tile_class.regions) {
        // The bounds are inclusive: rows 10 to 12 count as 3, giving "rows 10–12", while a single
        // row gives "row 10".
        std::string text = fmt::format(
            "{} {}, {} {}", plural(region.last_row - region.first_row + 1, "row", "rows"),
            span(region.first_row, region.last_row),
            plural(region.last_column - region.first_column + 1, "column", "columns"),
            span(region.first_column, region.last_column));
        // The fill count is shown only when the class covers part of the region's rectangle, as in
        // "(11 of 12)".
        if (region.tiles != region.area()) {
            text += fmt::format(" ({} of {})", region.tiles, region.area());
        }
        words.push_back(std::move(text));
    }
    return words;
}

std::vector<std::string> class_phrases(const CardAnalysis& analysis, const TileClass& tile_class) {
    const ClassKey& key = tile_class.key;
    std::vector<std::string> phrases;
    for (const Condition condition : PRECEDENCE) {
        if (!tile_class.conditions.has(condition)) {
            continue;
        }
        switch (condition) {
            case Condition::Unreadable:
                // This relies on the key carrying an unreadable phrase whenever the class has the
                // Unreadable condition.
                phrases.push_back(*key.unreadable);
                break;
            case Condition::WorkerException: {
                std::string names;
                // Every set exception bit from code 1 up to EXCEPTION_CODES is named, separated by
                // commas, after a singular or plural lead.
                for (std::size_t code = 1; code < EXCEPTION_CODES; ++code) {
                    if (key.worker_exceptions.test(code)) {
                        names += names.empty() ? "" : ", ";
                        names += exception_name(code);
                    }
                }
                phrases.push_back(fmt::format(
                    "{} {}",
                    plural(key.worker_exceptions.count(), "worker exception", "worker exceptions"),
                    names));
                break;
            }
            case Condition::SupervisorStopped:
                phrases.push_back(fmt::format("supervisor stopped (state {})", *key.supervisor));
                break;
            case Condition::ReceiveError:
                phrases.push_back(
                    fmt::format("receive error {}", receive_error_name(key.receive_error)));
                break;
            case Condition::NotProgressing:
                phrases.push_back(
                    fmt::format("not progressing at {}", pc_text(*key.stuck_at, analysis.program)));
                break;
            case Condition::ExchangeState:
                phrases.emplace_back("exchange state");
                break;
        }
    }
    // The supervisor, unless a phrase above said it already.
    if (!tile_class.conditions.has(Condition::SupervisorStopped)) {
        // With no supervisor state, "status not read" is added unless the class is unreadable,
        // whose phrase already covers it.
        if (!key.supervisor) {
            if (!tile_class.conditions.has(Condition::Unreadable)) {
                phrases.emplace_back("status not read");
            }
        } else if (*key.supervisor == 0) {
            phrases.emplace_back("supervisor inactive");
        } else if (key.progressing == true) {
            phrases.emplace_back("supervisor running, progressing");
        } else {
            phrases.emplace_back("supervisor running");
        }
    }
    return phrases;
}

std::string class_size(const TileClass& tile_class) {
    const std::size_t count = tile_class.tiles.size();
    // A class of one tile reads "1 tile"; the outlier mark is appended only to outlier classes.
    return fmt::format("{} {}{}", count, plural(count, "tile", "tiles"),
                       tile_class.outlier ? ", outlier" : "");
}

std::string classes_heading(const CardAnalysis& analysis) {
    const std::size_t classes = analysis.classes.size();
    const std::size_t outliers = analysis.outliers();
    // Zero outliers reads "(no outliers)", and a single class reads "1 class".
    return fmt::format("{} {} of tiles alike, largest first ({} {})", classes,
                       plural(classes, "class", "classes"),
                       outliers == 0 ? std::string("no") : fmt::format("{}", outliers),
                       plural(outliers, "outlier", "outliers"));
}

std::size_t columns_of(std::string_view text) noexcept {
    std::size_t columns = 0;
    for (const char c : text) {
        // Only bytes of the form 10xxxxxx are UTF-8 continuation bytes, so every other byte starts
        // a character. "–" is three bytes and counts as one column.
        columns += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    }
    return columns;
}

}  // namespace vek_triage
