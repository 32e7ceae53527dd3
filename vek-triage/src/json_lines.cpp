#include <string_view>

#include "json_text.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"

namespace vek_triage {

std::string options_json(const Arguments& arguments) {
    Json options;
    options["device"] = arguments.device;
    if (arguments.progress) {
        options["progress"] = Json{{"samples", arguments.progress->samples},
                                   {"interval_ms", arguments.progress->interval.count()}};
    } else {
        options["progress"] = nullptr;
    }
    options["workers"] = arguments.workers;
    switch (arguments.format) {
        case OutputFormat::Text:
            options["output"] = "text";
            break;
        case OutputFormat::JsonLines:
            options["output"] = "json";
            break;
        case OutputFormat::OpenMetrics:
            options["output"] = "openmetrics";
            break;
    }
    options["svg"] = arguments.svg ? Json(*arguments.svg) : Json(nullptr);
    return json_line(options);
}

namespace {

Json supervisor_word(std::optional<std::uint32_t> state) {
    if (!state) {
        return nullptr;
    }
    return *state == 0 ? "inactive" : *state == 1 ? "running" : "stopped";
}

template <class Value>
Json optional_value(const std::optional<Value>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json run_object(const RunRecord& run) {
    Json object;
    object["type"] = "run";
    object["format"] = run.format;
    object["time"] = run.time;
    object["host"] = run.host;
    object["command"] = run.command;
    object["version"] = run.version;
    object["options"] = Json::parse(run.options);
    return object;
}

Json card_object(const CardReading& card) {
    Json object;
    object["type"] = "card";
    object["device"] = card.device;
    if (card.identity) {
        Json identity;
        identity["pci_address"] =
            card.identity->pci_address.empty() ? Json(nullptr) : Json(card.identity->pci_address);
        for (const auto& [name, value] : card.identity->attributes) {
            identity[name] = value;
        }
        object["identity"] = std::move(identity);
    } else {
        object["identity"] = nullptr;
    }
    return object;
}

Json tile_object(const CardReading& card, const TileReading& tile) {
    Json object;
    object["type"] = "tile";
    object["device"] = card.device;
    object["logical"] = tile.logical;
    object["physical"] = tile.physical;
    object["row"] = tile.row();
    object["column"] = tile.column();
    object["supervisor"] = supervisor_word(tile.supervisor_state());
    if (tile.status) {
        object["context_states"] = tile.status->context_states;
        object["receive_error"] = tile.status->receive_error.name();
    } else {
        object["context_states"] = nullptr;
        object["receive_error"] = nullptr;
    }
    object["incoming_dcount"] =
        optional_value(tile.exchange ? std::optional(tile.exchange->first) : std::nullopt);
    object["exchange_control"] =
        optional_value(tile.exchange ? std::optional(tile.exchange->second) : std::nullopt);

    if (tile.samples_taken > 0) {
        const auto samples = card.samples_of(tile);
        object["pc_samples"] = Json(std::vector<std::uint32_t>(samples.begin(), samples.end()));
    } else {
        object["pc_samples"] = nullptr;
    }
    object["progressing"] = optional_value(card.progressing(tile));

    if (card.workers_read && tile.status) {
        Json workers = Json::array();
        for (std::uint32_t worker = 1; worker <= WORKER_COUNT; ++worker) {
            const auto& status = tile.worker_status[worker - 1];
            if (!status) {
                workers.push_back(nullptr);
                continue;
            }
            workers.push_back(
                Json{{"worker", worker},
                     {"status", *status},
                     {"exception", vek_driver::TileException::from_status(*status).name()}});
        }
        object["workers"] = std::move(workers);
    } else {
        object["workers"] = nullptr;
    }

    if (tile.failure) {
        object["error"] = Json{{"read", tile.failure->read}, {"message", tile.failure->message}};
    } else {
        object["error"] = nullptr;
    }

    Json flags = Json::array();
    const Conditions conditions = conditions_of(card, tile);
    for (const Condition condition : ALL_CONDITIONS) {
        if (conditions.has(condition)) {
            flags.push_back(condition_name(condition));
        }
    }
    object["flags"] = std::move(flags);
    return object;
}

// {"Name":count,...} over every code but 0 (None).
template <std::size_t N, class NameOf>
Json counts_by_name(const std::array<std::size_t, N>& counts, NameOf name_of) {
    Json object = Json::object();
    for (std::size_t code = 1; code < N; ++code) {
        object[std::string(name_of(code))] = counts[code];
    }
    return object;
}

Json summary_object(const CardReading& card, const CardSummary& summary) {
    Json object;
    object["type"] = "summary";
    object["device"] = card.device;
    object["tiles"] = summary.tiles;
    object["flagged"] = summary.flagged;
    object["unreadable"] = summary.unreadable;
    object["supervisors"] = Json{
        {"running", summary.running}, {"stopped", summary.stopped}, {"inactive", summary.inactive}};
    object["receive_errors"] = counts_by_name(summary.receive_errors, receive_error_name);
    object["exchange_state"] = summary.exchange_state;
    if (card.progress) {
        object["progress"] = Json{{"samples", card.progress->samples},
                                  {"interval_ms", card.progress->interval.count()},
                                  {"sampled", summary.sampled},
                                  {"not_progressing", summary.not_progressing}};
    } else {
        object["progress"] = nullptr;
    }
    object["worker_exceptions"] = card.workers_read
                                      ? counts_by_name(summary.worker_exceptions, exception_name)
                                      : Json(nullptr);
    if (card.interrupted_by != 0) {
        Json not_read = Json::array();
        for (const TileReading& tile : card.tiles) {
            if (!card.read_in_full(tile)) {
                not_read.push_back(tile.logical);
            }
        }
        object["interrupted"] = Json{{"signal", vek_session::signal_name(card.interrupted_by)},
                                     {"tiles_not_read", std::move(not_read)}};
    } else {
        object["interrupted"] = nullptr;
    }
    return object;
}

}  // namespace

std::string render_json_lines(const RunRecord& run, const CardReading& card,
                              const CardSummary& summary) {
    std::string text = json_line(run_object(run));
    text += '\n';
    text += json_line(card_object(card));
    text += '\n';
    for (const TileReading& tile : card.tiles) {
        text += json_line(tile_object(card, tile));
        text += '\n';
    }
    text += json_line(summary_object(card, summary));
    text += '\n';
    return text;
}

}  // namespace vek_triage
