#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>
#include <string_view>

#include "escapes.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/program.hpp"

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

// "pc":181408,"pc_hex":"0x0002c4a0" and, with a program, "symbol" and "source" (null when it
// names nothing there).
void pc_fields(Out out, std::string_view name, std::uint32_t pc, const Program* program) {
    fmt::format_to(out, R"("{0}":{1},"{0}_hex":"0x{1:08x}")", name, pc);
    if (program != nullptr) {
        const CodeLocation location = program->locate(pc);
        const auto symbol = location.symbol();
        const auto source = location.source();
        fmt::format_to(out, R"(,"{}_symbol":{},"{}_source":{})", name,
                       symbol ? json_string(*symbol) : "null", name,
                       source ? json_string(*source) : "null");
    }
}

void tile_object(std::string& text, const CardReading& card, const TileReading& tile,
                 const Program* program) {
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
        text += R"(,"pc_samples_hex":[)";
        for (std::size_t i = 0; i < samples.size(); ++i) {
            fmt::format_to(out, R"({}"0x{:08x}")", i == 0 ? "" : ",", samples[i]);
        }
        text += ']';
        if (program != nullptr) {
            text += R"(,"pc_samples_at":[)";
            for (std::size_t i = 0; i < samples.size(); ++i) {
                text += i == 0 ? "{" : ",{";
                pc_fields(out, "pc", samples[i], program);
                text += '}';
            }
            text += ']';
        }
    } else {
        text += R"(null,"pc_samples_hex":null)";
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

void class_object(std::string& text, const CardReading& card, const CardAnalysis& analysis,
                  const TileClass& tile_class) {
    const Out out(text);
    const ClassKey& key = tile_class.key;
    fmt::format_to(out, R"({{"type":"class","count":{},"tiles":[)", tile_class.tiles.size());
    for (std::size_t i = 0; i < tile_class.tiles.size(); ++i) {
        fmt::format_to(out, "{}{}", i == 0 ? "" : ",", card.tiles[tile_class.tiles[i]].logical);
    }
    fmt::format_to(out, R"(],"supervisor":{},"receive_error":{},"exchange_state":{},)",
                   supervisor_word(key.supervisor),
                   key.receive_error != 0 ? json_string(receive_error_name(key.receive_error))
                                          : "null",
                   key.exchange_state);
    text += R"("progressing":)";
    text += key.progressing ? (*key.progressing ? "true" : "false") : "null";
    text += ',';
    if (key.stuck_at) {
        pc_fields(out, "pc", *key.stuck_at, analysis.program);
    } else {
        text += R"("pc":null,"pc_hex":null)";
    }
    text += R"(,"worker_exceptions":[)";
    bool first = true;
    for (std::size_t code = 1; code < EXCEPTION_CODES; ++code) {
        if (key.worker_exceptions.test(code)) {
            text += first ? "" : ",";
            text += json_string(exception_name(code));
            first = false;
        }
    }
    text += R"(],"unreadable":)";
    text += key.unreadable ? json_string(*key.unreadable) : "null";
    text += R"(,"flags":[)";
    first = true;
    for (const Condition condition : ALL_CONDITIONS) {
        if (tile_class.conditions.has(condition)) {
            text += first ? "" : ",";
            text += json_string(condition_name(condition));
            first = false;
        }
    }
    text += R"(],"regions":[)";
    first = true;
    for (const Region& region : tile_class.regions) {
        fmt::format_to(out, R"({}{{"rows":[{},{}],"columns":[{},{}],"tiles":{}}})",
                       first ? "" : ",", region.first_row, region.last_row, region.first_column,
                       region.last_column, region.tiles);
        first = false;
    }
    fmt::format_to(out, R"(],"representative":{},"command":{},"outlier":{}}})",
                   card.tiles[tile_class.representative()].logical,
                   json_string(inspect_command(card, tile_class)), tile_class.outlier);
    text += '\n';
}

void summary_object(std::string& text, const CardReading& card, const CardAnalysis& analysis) {
    const CardSummary& summary = analysis.summary;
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
                       R"({{"samples":{},"interval_ms":{},"sampled":{},"not_progressing":{},)",
                       card.progress->samples, card.progress->interval.count(), summary.sampled,
                       summary.not_progressing);
        text += R"("not_sampled":[)";
        for (std::size_t i = 0; i < summary.not_sampled.size(); ++i) {
            fmt::format_to(out, "{}{}", i == 0 ? "" : ",",
                           card.tiles[summary.not_sampled[i]].logical);
        }
        text += "]}";
    } else {
        text += "null";
    }
    text += R"(,"worker_exceptions":)";
    if (card.workers_read) {
        counts_by_name(out, summary.worker_exceptions, exception_name);
    } else {
        text += "null";
    }
    fmt::format_to(out, R"(,"classes":{},"outliers":{}}})", analysis.classes.size(),
                   analysis.outliers());
    text += '\n';
}

}  // namespace

std::string render_json_lines(const CardReading& card, const CardAnalysis& analysis) {
    std::string text;
    for (const TileReading& tile : card.tiles) {
        tile_object(text, card, tile, analysis.program);
    }
    for (const TileClass& tile_class : analysis.classes) {
        class_object(text, card, analysis, tile_class);
    }
    summary_object(text, card, analysis);
    return text;
}

}  // namespace vek_triage
