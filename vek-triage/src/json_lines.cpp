/*
 * Renders a run as JSON Lines, with one object per line. A run object comes first, then for each
 * card that was read a card object, one tile object per tile, one class object per class that
 * analyse returns, and a summary. Each object is built as a Json value and written out by
 * json_line. A card whose read failed gets an error object only when more than one card was
 * requested. Unknown values are written as null rather than left out, so a record type keeps the
 * same keys from card to card, apart from the program-only keys.
 */
#include <fmt/format.h>

#include <string_view>

#include "json_text.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/conditions.hpp"
#include "vek_triage/outputs.hpp"
#include "vek_triage/program.hpp"

namespace vek_triage {

// Turns the arguments into a single JSON line. Options that were not given become null, so every
// key is always present.
std::string options_json(const Arguments& arguments) {
    Json options;
    options["devices"] = arguments.devices;
    options["all"] = arguments.all_cards;
    if (arguments.progress) {
        options["progress"] = Json{{"samples", arguments.progress->samples},
                                   {"interval_ms", arguments.progress->interval.count()}};
    } else {
        options["progress"] = nullptr;
    }
    options["workers"] = arguments.workers;
    // The switch covers the three formats. A value outside them would leave "output" unset.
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
    options["output_file"] = arguments.output ? Json(*arguments.output) : Json(nullptr);
    options["program"] = arguments.program ? Json(*arguments.program) : Json(nullptr);
    options["flagged_tiles"] = arguments.tiles;
    options["watch_ms"] = arguments.watch ? Json(arguments.watch->count()) : Json(nullptr);
    return json_line(options);
}

Json run_object(const RunRecord& run) {
    Json object;
    object["type"] = "run";
    object["format"] = run.format;
    object["time"] = run.time;
    object["host"] = run.host;
    object["command"] = run.command;
    object["version"] = run.version;
    // The stored options text must be valid JSON. It is parsed so that it nests as an object and
    // is not quoted as a string.
    object["options"] = Json::parse(run.options);
    // Unlike the options, read_from is left out entirely when it is absent.
    if (run.read_from) {
        object["read_from"] = *run.read_from;
    }
    return object;
}

// Lists condition names in ALL_CONDITIONS order. A tile with no conditions gets an empty array,
// not null.
Json flags_of(Conditions conditions) {
    Json flags = Json::array();
    for (const Condition condition : ALL_CONDITIONS) {
        if (conditions.has(condition)) {
            flags.push_back(condition_name(condition));
        }
    }
    return flags;
}

void add_place(Json& object, const TileReading& tile) {
    object["logical"] = tile.logical;
    object["physical"] = tile.physical;
    object["row"] = tile.row();
    object["column"] = tile.column();
}

namespace {

// Uses the same words as the text report, but gives null when no state was read.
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

// "0x0002c4a0": for the readers that cannot format hexadecimal.
std::string hex(std::uint32_t pc) {
    return fmt::format("0x{:08x}", pc);
}

// "pc":181408,"pc_hex":"0x0002c4a0" and, with a program, "pc_symbol" ("barrier_wait+0x20") and
// "pc_source" ("barrier.c:7"), null where it names nothing.
void add_pc(Json& object, std::optional<std::uint32_t> pc, const Program* program) {
    object["pc"] = optional_value(pc);
    object["pc_hex"] = pc ? Json(hex(*pc)) : Json(nullptr);
    if (program != nullptr) {
        // The program is consulted only for a counter that exists. Without one, both names are
        // null.
        const auto location = pc ? std::optional(program->locate(*pc)) : std::nullopt;
        const auto symbol = location ? location->symbol() : std::nullopt;
        const auto source = location ? location->source() : std::nullopt;
        object["pc_symbol"] = optional_value(symbol);
        object["pc_source"] = optional_value(source);
    }
}

// When the card was released, to the nanosecond, and how long it was held: what the metrics
// give of the walk, so that they render from a snapshot exactly as from the card.
void add_read_time(Json& object, const CardResult& result) {
    object["read_at"] = rfc3339_utc_nanoseconds(result.read_at);
    // The walk time is written as a nanosecond count.
    object["walk_duration_ns"] = result.walk_time.count();
}

Json card_object(const CardResult& result) {
    const CardReading& card = *result.reading;
    Json object;
    object["type"] = "card";
    object["device"] = card.device;
    if (card.identity) {
        Json identity;
        // An empty PCI address becomes null. The attributes are copied in after it, so an
        // attribute with the same name would overwrite it.
        identity["pci_address"] =
            card.identity->pci_address.empty() ? Json(nullptr) : Json(card.identity->pci_address);
        for (const auto& [name, value] : card.identity->attributes) {
            identity[name] = value;
        }
        object["identity"] = std::move(identity);
    } else {
        object["identity"] = nullptr;
    }
    add_read_time(object, result);
    return object;
}

// There is no reading to take a device from, so the device comes from the result. The error is
// written both as a line and as a reason.
Json failed_card_object(const CardResult& result) {
    Json object;
    object["type"] = "card";
    object["device"] = result.device;
    object["identity"] = nullptr;
    object["error"] = failure_line(result.reading.error());
    object["reason"] = failure_reason(result.reading.error());
    add_read_time(object, result);
    return object;
}

Json tile_object(const CardReading& card, const TileReading& tile, const Program* program) {
    Json object;
    object["type"] = "tile";
    object["device"] = card.device;
    add_place(object, tile);
    object["supervisor"] = supervisor_word(tile.supervisor_state());
    // Both fields are null when the status was never read.
    if (tile.status) {
        object["context_states"] = tile.status->context_states;
        object["receive_error"] = tile.status->receive_error.name();
    } else {
        object["context_states"] = nullptr;
        object["receive_error"] = nullptr;
    }
    // The exchange pair splits into the incoming count (first) and the control word (second). Both
    // are null when the exchange was not read.
    object["incoming_dcount"] =
        optional_value(tile.exchange ? std::optional(tile.exchange->first) : std::nullopt);
    object["exchange_control"] =
        optional_value(tile.exchange ? std::optional(tile.exchange->second) : std::nullopt);

    // Samples are written in decimal and in hex. Per-sample locations appear only with a program.
    // With no samples, both lists are null and the locations key is left out.
    if (tile.samples_taken > 0) {
        const auto samples = card.samples_of(tile);
        object["pc_samples"] = Json(std::vector<std::uint32_t>(samples.begin(), samples.end()));
        Json hexes = Json::array();
        Json places = Json::array();
        for (const std::uint32_t pc : samples) {
            hexes.push_back(hex(pc));
            Json place;
            add_pc(place, pc, program);
            places.push_back(std::move(place));
        }
        object["pc_samples_hex"] = std::move(hexes);
        if (program != nullptr) {
            object["pc_samples_at"] = std::move(places);
        }
    } else {
        object["pc_samples"] = nullptr;
        object["pc_samples_hex"] = nullptr;
    }
    // Null when progress was not judged: sampling was off or too few samples were taken.
    object["progressing"] = optional_value(card.progressing(tile));

    // When present, the array always has WORKER_COUNT entries in worker order, with null for any
    // worker whose status is missing.
    if (card.workers_read && tile.status) {
        Json workers = Json::array();
        for (std::uint32_t worker = 1; worker <= WORKER_COUNT; ++worker) {
            const auto& status = tile.worker_status[worker - 1];
            if (!status) {
                workers.push_back(nullptr);
                continue;
            }
            workers.push_back(Json{{"worker", worker},
                                   {"status", *status},
                                   {"exception", worker_exception(tile, worker).name()}});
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

    // The flags are recomputed from the reading, so they match what conditions_of gives for this
    // tile.
    object["flags"] = flags_of(conditions_of(card, tile));
    return object;
}

// {"Name":count,...} over every code but 0 (None).
template <std::size_t N, class NameOf>
Json counts_by_name(const std::array<std::size_t, N>& counts, NameOf name_of) {
    // Code 0 is skipped, as the None entry. With N = 4, only codes 1, 2 and 3 become keys.
    Json object = Json::object();
    for (std::size_t code = 1; code < N; ++code) {
        object[std::string(name_of(code))] = counts[code];
    }
    return object;
}

Json class_object(const CardReading& card, const CardAnalysis& analysis,
                  const TileClass& tile_class) {
    const ClassKey& key = tile_class.key;
    Json object;
    object["type"] = "class";
    // Tiles are listed by their logical number, taken from the class's indices into card.tiles.
    object["count"] = tile_class.tiles.size();
    Json tiles = Json::array();
    for (const std::size_t index : tile_class.tiles) {
        tiles.push_back(card.tiles[index].logical);
    }
    object["tiles"] = std::move(tiles);
    object["supervisor"] = supervisor_word(key.supervisor);
    // A receive error code of 0 is written as null rather than as a name.
    object["receive_error"] =
        key.receive_error != 0 ? Json(receive_error_name(key.receive_error)) : Json(nullptr);
    object["exchange_state"] = key.exchange_state;
    object["progressing"] = optional_value(key.progressing);
    add_pc(object, key.stuck_at, analysis.program);
    Json exceptions = Json::array();
    // Code 0 is skipped here too, so only real exceptions are named.
    for (std::size_t code = 1; code < EXCEPTION_CODES; ++code) {
        if (key.worker_exceptions.test(code)) {
            exceptions.push_back(exception_name(code));
        }
    }
    object["worker_exceptions"] = std::move(exceptions);
    object["unreadable"] = optional_value(key.unreadable);
    object["flags"] = flags_of(tile_class.conditions);
    Json regions = Json::array();
    for (const Region& region : tile_class.regions) {
        // Rows and columns are each written as an inclusive pair, first then last.
        regions.push_back(Json{{"rows", {region.first_row, region.last_row}},
                               {"columns", {region.first_column, region.last_column}},
                               {"tiles", region.tiles}});
    }
    object["regions"] = std::move(regions);
    // The representative is an index into card.tiles and is written as that tile's logical number.
    object["representative"] = card.tiles[tile_class.representative()].logical;
    object["command"] = inspect_command(card, tile_class);
    object["outlier"] = tile_class.outlier;
    return object;
}

Json summary_object(const CardReading& card, const CardAnalysis& analysis) {
    const CardSummary& summary = analysis.summary;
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
    // Progress is null when sampling was off. Tiles that were not sampled are listed by logical
    // number.
    if (card.progress) {
        object["progress"] = Json{{"samples", card.progress->samples},
                                  {"interval_ms", card.progress->interval.count()},
                                  {"sampled", summary.sampled},
                                  {"not_progressing", summary.not_progressing}};
        Json not_sampled = Json::array();
        for (const std::size_t index : summary.not_sampled) {
            not_sampled.push_back(card.tiles[index].logical);
        }
        object["progress"]["not_sampled"] = std::move(not_sampled);
    } else {
        object["progress"] = nullptr;
    }
    // Null when workers were not read, so this cannot be mistaken for all-zero counts.
    object["worker_exceptions"] = card.workers_read
                                      ? counts_by_name(summary.worker_exceptions, exception_name)
                                      : Json(nullptr);
    object["classes"] = analysis.classes.size();
    object["outliers"] = analysis.outliers();
    object["crash_protection"] = card.record_kept;
    // A nonzero signal number means the walk was cut short. Every tile that read_in_full does not
    // count as finished is listed.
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

// The run line is written only just before the first card line, so output with no card lines is
// empty. One card that fails gives an empty string. A failed card followed by a good one gives the
// run line, the error object, and then the good card's lines.
std::string render_json_lines(const RunRecord& run, const CardResults& cards,
                              const Program* program) {
    std::string text;
    const auto line = [&](const Json& object) {
        text += json_line(object);
        text += '\n';
    };
    for (const CardResult& card : cards) {
        if (card.reading) {
            if (text.empty()) {
                line(run_object(run));
            }
            // Each card is analysed once, and the result serves both its class objects and its
            // summary.
            const CardAnalysis analysis = analyse(*card.reading, program);
            line(card_object(card));
            for (const TileReading& tile : card.reading->tiles) {
                line(tile_object(*card.reading, tile, program));
            }
            for (const TileClass& tile_class : analysis.classes) {
                line(class_object(*card.reading, analysis, tile_class));
            }
            line(summary_object(*card.reading, analysis));
        } else if (cards.size() > 1) {
            if (text.empty()) {
                line(run_object(run));
            }
            line(failed_card_object(card));
        }
    }
    return text;
}

}  // namespace vek_triage
