#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>
#include <string_view>

#include "escapes.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"

namespace vek_triage {

namespace {

using Out = std::back_insert_iterator<std::string>;

std::string_view supervisor_word(std::optional<std::uint32_t> state) {
    if (!state) {
        return "null";
    }
    return *state == 0 ? "\"inactive\"" : *state == 1 ? "\"running\"" : "\"stopped\"";
}

template <class Value>
void optional_number(Out out, const std::optional<Value>& value) {
    if (value) {
        fmt::format_to(out, "{}", *value);
    } else {
        fmt::format_to(out, "null");
    }
}

void tile_object(std::string& text, const CardReading& card, const TileReading& tile) {
    const Out out(text);
    fmt::format_to(out, R"({{"type":"tile","logical":{},"physical":{},"row":{},"column":{},)",
                   tile.logical, tile.physical, tile.row(), tile.column());
    fmt::format_to(out, R"("supervisor":{},"context_states":)",
                   supervisor_word(tile.supervisor_state()));
    if (tile.status) {
        const auto& states = tile.status->context_states;
        fmt::format_to(out, "[{}]", fmt::join(states.begin(), states.end(), ","));
    } else {
        text += "null";
    }
    text += R"(,"receive_error":)";
    text += tile.status ? json_string(tile.status->receive_error.name()) : "null";
    text += R"(,"incoming_dcount":)";
    optional_number(out, tile.exchange ? std::optional(tile.exchange->first) : std::nullopt);
    text += R"(,"exchange_control":)";
    optional_number(out, tile.exchange ? std::optional(tile.exchange->second) : std::nullopt);

    text += R"(,"pc_samples":)";
    if (tile.samples_taken > 0) {
        const auto samples = card.samples_of(tile);
        fmt::format_to(out, "[{}]", fmt::join(samples.begin(), samples.end(), ","));
    } else {
        text += "null";
    }
    text += R"(,"progressing":)";
    const auto moved = card.progressing(tile);
    text += moved ? (*moved ? "true" : "false") : "null";

    text += R"(,"workers":)";
    if (card.workers_read && tile.status) {
        text += '[';
        for (std::uint32_t worker = 1; worker <= WORKER_COUNT; ++worker) {
            text += worker > 1 ? "," : "";
            const auto& status = tile.worker_status[worker - 1];
            if (!status) {
                text += "null";
                continue;
            }
            fmt::format_to(out, R"({{"worker":{},"status":{},"exception":{}}})", worker, *status,
                           json_string(worker_exception(tile, worker).name()));
        }
        text += ']';
    } else {
        text += "null";
    }

    text += R"(,"error":)";
    if (tile.failure) {
        fmt::format_to(out, R"({{"read":{},"message":{}}})", json_string(tile.failure->read),
                       json_string(tile.failure->error.message()));
    } else {
        text += "null";
    }

    text += R"(,"flags":[)";
    const Conditions conditions = conditions_of(card, tile);
    bool first = true;
    for (const Condition condition : ALL_CONDITIONS) {
        if (conditions.has(condition)) {
            text += first ? "" : ",";
            text += json_string(condition_name(condition));
            first = false;
        }
    }
    text += "]}\n";
}

// {"Name":count,...} over every code but 0 (None).
template <std::size_t N, class NameOf>
void counts_by_name(Out out, const std::array<std::size_t, N>& counts, NameOf name_of) {
    fmt::format_to(out, "{{");
    for (std::size_t code = 1; code < N; ++code) {
        fmt::format_to(out, "{}{}:{}", code > 1 ? "," : "", json_string(name_of(code)),
                       counts[code]);
    }
    fmt::format_to(out, "}}");
}

void summary_object(std::string& text, const CardReading& card, const CardSummary& summary) {
    const Out out(text);
    fmt::format_to(out,
                   R"({{"type":"summary","device":{},"tiles":{},"flagged":{},"unreadable":{},)",
                   json_string(card.device), summary.tiles, summary.flagged, summary.unreadable);
    fmt::format_to(out, R"("supervisors":{{"running":{},"stopped":{},"inactive":{}}},)",
                   summary.running, summary.stopped, summary.inactive);
    text += R"("receive_errors":)";
    counts_by_name(out, summary.receive_errors, receive_error_name);
    fmt::format_to(out, R"(,"exchange_state":{},"progress":)", summary.exchange_state);
    if (card.progress) {
        fmt::format_to(out,
                       R"({{"samples":{},"interval_ms":{},"sampled":{},"not_progressing":{}}})",
                       card.progress->samples, card.progress->interval.count(), summary.sampled,
                       summary.not_progressing);
    } else {
        text += "null";
    }
    text += R"(,"worker_exceptions":)";
    if (card.workers_read) {
        counts_by_name(out, summary.worker_exceptions, exception_name);
    } else {
        text += "null";
    }
    text += "}\n";
}

}  // namespace

std::string render_json_lines(const CardReading& card, const CardSummary& summary) {
    std::string text;
    for (const TileReading& tile : card.tiles) {
        tile_object(text, card, tile);
    }
    summary_object(text, card, summary);
    return text;
}

}  // namespace vek_triage
