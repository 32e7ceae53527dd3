#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>

#include "json_text.hpp"
#include "vek_error/shown_text.hpp"
#include "vek_error/utf8.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/snapshot.hpp"

namespace vek_triage {

namespace {

// vek-triage's longest line, a tile with 100 samples and six workers, is under 2 KiB; a longer
// one is not of a snapshot.
constexpr std::size_t LINE_LIMIT = 64 * 1024;
// Error messages quote at most this much of a text from the file.
constexpr std::size_t QUOTE_LIMIT = 40;

std::string quote(std::string_view text) {
    if (text.size() > QUOTE_LIMIT) {
        return vek_error::quoted(vek_error::lossy_utf8(text.substr(0, QUOTE_LIMIT))) + "...";
    }
    return vek_error::quoted(vek_error::lossy_utf8(text));
}

std::string_view type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::number_float:
            return "a fraction";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "a number";
        default:
            return "not a value";
    }
}

// The members of one object of the snapshot, read with their types checked. The first problem is
// kept and every read after it gives an empty value: a line is judged once it has been read.
class Fields {
  public:
    Fields(const Json& object, std::string_view kind) : object_(object), kind_(kind) {}

    [[nodiscard]] const std::optional<std::string>& problem() const noexcept { return problem_; }
    void fail(std::string problem) {
        if (!problem_) {
            problem_ = fmt::format("{} object: {}", kind_, problem);
        }
    }

    // The member, or null after a problem; a missing member is one.
    const Json* member(std::string_view key) {
        if (problem_) {
            return nullptr;
        }
        const auto found = object_.find(key);
        if (found == object_.end()) {
            fail(fmt::format("\"{}\" is missing", key));
            return nullptr;
        }
        return &*found;
    }
    // A member that may be null: nothing for null.
    const Json* optional_member(std::string_view key) {
        const Json* value = member(key);
        return value != nullptr && !value->is_null() ? value : nullptr;
    }

    std::string text(std::string_view key) {
        const Json* value = member(key);
        return value != nullptr ? text_of(key, *value) : std::string();
    }
    std::string text_of(std::string_view key, const Json& value) {
        if (!value.is_string()) {
            wrong_type(key, value, "a string");
            return {};
        }
        return value.get<std::string>();
    }
    std::uint64_t number(std::string_view key, std::uint64_t high) {
        const Json* value = member(key);
        return value != nullptr ? number_of(key, *value, high) : 0;
    }
    std::uint64_t number_of(std::string_view key, const Json& value, std::uint64_t high) {
        if (!value.is_number_unsigned()) {
            if (value.is_number_integer()) {
                fail(fmt::format("\"{}\" is {}, not 0..={}", key, value.get<std::int64_t>(), high));
            } else {
                wrong_type(key, value, "a whole number");
            }
            return 0;
        }
        const auto number = value.get<std::uint64_t>();
        if (number > high) {
            fail(fmt::format("\"{}\" is {}, not 0..={}", key, number, high));
            return 0;
        }
        return number;
    }
    bool boolean(std::string_view key) {
        const Json* value = member(key);
        if (value == nullptr) {
            return false;
        }
        if (!value->is_boolean()) {
            wrong_type(key, *value, "true or false");
            return false;
        }
        return value->get<bool>();
    }
    // An array member of `size` entries, or of at most `size` when `up_to`.
    const Json* array(std::string_view key, std::size_t size, bool up_to = false) {
        const Json* value = optional_member(key);
        if (value == nullptr) {
            return nullptr;
        }
        if (!value->is_array()) {
            wrong_type(key, *value, "an array");
            return nullptr;
        }
        if (up_to ? value->size() > size : value->size() != size) {
            fail(fmt::format("\"{}\" has {} entries, not {}{}", key, value->size(),
                             up_to ? "at most " : "", size));
            return nullptr;
        }
        return value;
    }
    void wrong_type(std::string_view key, const Json& value, std::string_view wanted) {
        fail(fmt::format("\"{}\" is {}, not {}", key, type_name(value), wanted));
    }

  private:
    const Json& object_;
    std::string_view kind_;
    std::optional<std::string> problem_;
};

// Where a line stops being JSON: the SAX interface is the library's only way to tell the column
// without an exception.
struct SyntaxErrorColumn {
    std::size_t column = 0;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        column = position;
        return false;
    }
};

std::size_t syntax_error_column(std::string_view line) {
    SyntaxErrorColumn found;
    Json::sax_parse(line, &found, nlohmann::detail::input_format_t::json, true, false);
    return found.column;
}

std::optional<vek_driver::TileExchangeReceiveError> receive_error_named(std::string_view name) {
    for (std::uint32_t code = 0; code <= 7; ++code) {
        const auto error = *vek_driver::TileExchangeReceiveError::from_raw(code);
        if (error.name() == name) {
            return error;
        }
    }
    return std::nullopt;
}

// What the reader has taken so far, and where it is.
class SnapshotParser {
  public:
    SnapshotParser(std::string_view path, const vek_exchange::Topology& topology)
        : path_(path), topology_(topology) {}

    std::expected<Snapshot, SnapshotError> parse(std::string_view text);

  private:
    SnapshotError error_at(std::size_t line, std::string problem) const {
        return SnapshotError(std::string(path_), line, std::move(problem));
    }
    // Each gives the problem with the line's object, if any.
    std::optional<std::string> take_run(const Json& object);
    std::optional<std::string> take_card(const Json& object);
    std::optional<std::string> take_tile(const Json& object);
    std::optional<std::string> take_summary(const Json& object);

    std::string_view path_;
    const vek_exchange::Topology& topology_;
    Snapshot snapshot_;
    bool have_run_ = false;
    bool have_card_ = false;
    bool have_summary_ = false;
    std::size_t tile_count_ = 0;
};

std::optional<std::string> SnapshotParser::take_run(const Json& object) {
    Fields fields(object, "run");
    const auto format = fields.number("format", std::numeric_limits<std::uint32_t>::max());
    if (fields.problem()) {
        return fields.problem();
    }
    if (format != SNAPSHOT_FORMAT) {
        return fmt::format("the snapshot's format is {}; this vek-triage reads format {}", format,
                           SNAPSHOT_FORMAT);
    }
    RunRecord& run = snapshot_.run;
    run.format = SNAPSHOT_FORMAT;
    run.time = fields.text("time");
    run.host = fields.text("host");
    run.command = fields.text("command");
    run.version = fields.text("version");
    const Json* options = fields.member("options");
    if (options != nullptr && !options->is_object()) {
        fields.wrong_type("options", *options, "an object");
    }
    if (fields.problem()) {
        return fields.problem();
    }
    run.options = json_line(*options);

    // What the walk was asked to read, which the tiles' objects must show.
    Fields asked(*options, "run");
    CardReading& card = snapshot_.card;
    card.workers_read = asked.boolean("workers");
    if (const Json* progress = asked.optional_member("progress")) {
        if (!progress->is_object()) {
            asked.wrong_type("progress", *progress, "an object or null");
            return asked.problem();
        }
        Fields sampling(*progress, "run options' progress");
        const auto samples = sampling.number("samples", MAXIMUM_SAMPLES);
        const auto interval = sampling.number("interval_ms", MAXIMUM_INTERVAL.count());
        if (!sampling.problem() && samples < 2) {
            sampling.fail(fmt::format("\"samples\" is {}, not 2..={}", samples, MAXIMUM_SAMPLES));
        }
        if (sampling.problem()) {
            return sampling.problem();
        }
        card.progress = ProgressSampling{static_cast<std::uint32_t>(samples),
                                         std::chrono::milliseconds(interval)};
    }
    if (asked.problem()) {
        return asked.problem();
    }
    have_run_ = true;
    return std::nullopt;
}

std::optional<std::string> SnapshotParser::take_card(const Json& object) {
    Fields fields(object, "card");
    CardReading& card = snapshot_.card;
    card.device = fields.text("device");
    if (const Json* identity = fields.optional_member("identity")) {
        if (!identity->is_object()) {
            fields.wrong_type("identity", *identity, "an object or null");
            return fields.problem();
        }
        CardIdentity read;
        for (const auto& [name, value] : identity->items()) {
            if (name == "pci_address") {
                if (!value.is_null()) {
                    read.pci_address = fields.text_of(name, value);
                }
            } else {
                read.attributes.emplace(name, fields.text_of(name, value));
            }
        }
        card.identity = std::move(read);
    }
    if (fields.problem()) {
        return fields.problem();
    }
    card.tiles.resize(std::min<std::size_t>(topology_.tile_count(), 0x10000));
    if (card.progress) {
        card.samples.resize(card.tiles.size() * card.progress->samples);
    }
    have_card_ = true;
    return std::nullopt;
}

std::optional<std::string> SnapshotParser::take_tile(const Json& object) {
    CardReading& card = snapshot_.card;
    Fields fields(object, "tile");
    const std::string device = fields.text("device");
    const auto logical = fields.number("logical", 0xFFFF);
    const auto physical = fields.number("physical", 0xFFFF);
    if (fields.problem()) {
        return fields.problem();
    }
    if (device != card.device) {
        return fmt::format("tile object: its device {} is not the card's, {}", quote(device),
                           quote(card.device));
    }
    if (tile_count_ == card.tiles.size()) {
        return fmt::format("tile object: the card has only {} tiles", card.tiles.size());
    }
    if (logical != tile_count_) {
        return fmt::format("tile object: logical tile {} where tile {} comes next", logical,
                           tile_count_);
    }
    const auto expected_physical = topology_.physical(static_cast<std::uint16_t>(logical));
    if (!expected_physical || *expected_physical != physical) {
        return fmt::format("tile object: logical tile {} is not physical tile {} on this card",
                           logical, physical);
    }
    TileReading& tile = card.tiles[tile_count_];
    tile.logical = static_cast<std::uint16_t>(logical);
    tile.physical = static_cast<std::uint16_t>(physical);

    if (const Json* states = fields.array("context_states", vek_driver::TILE_CONTEXT_COUNT)) {
        vek_driver::TileStatus status{{}, vek_driver::TileExchangeReceiveError::None};
        for (std::size_t context = 0; context < states->size(); ++context) {
            status.context_states[context] = static_cast<std::uint32_t>(
                fields.number_of("context_states", (*states)[context], 3));
        }
        const Json* name = fields.member("receive_error");
        const auto error = name != nullptr && name->is_string()
                               ? receive_error_named(name->get<std::string>())
                               : std::nullopt;
        if (name != nullptr && !error) {
            fields.fail("\"receive_error\" is not the name of a receive error");
        } else if (error) {
            status.receive_error = *error;
        }
        tile.status = status;
    } else if (const Json* name = fields.optional_member("receive_error")) {
        fields.wrong_type("receive_error", *name, "null, as \"context_states\" is");
    }

    const Json* dcount = fields.optional_member("incoming_dcount");
    const Json* control = fields.optional_member("exchange_control");
    if ((dcount == nullptr) != (control == nullptr)) {
        fields.fail("\"incoming_dcount\" and \"exchange_control\" are read together");
    } else if (dcount != nullptr) {
        constexpr std::uint64_t WORD = 0xFFFF'FFFF;
        tile.exchange = vek_driver::ExchangeState{
            static_cast<std::uint32_t>(fields.number_of("incoming_dcount", *dcount, WORD)),
            static_cast<std::uint32_t>(fields.number_of("exchange_control", *control, WORD))};
    }

    const std::size_t samples = card.progress ? card.progress->samples : 0;
    if (const Json* taken = fields.array("pc_samples", samples, true)) {
        for (std::size_t i = 0; i < taken->size(); ++i) {
            card.samples[std::size_t{tile.logical} * samples + i] = static_cast<std::uint32_t>(
                fields.number_of("pc_samples", (*taken)[i], 0xFFFF'FFFF));
        }
        tile.samples_taken = static_cast<std::uint32_t>(taken->size());
    }

    const Json* workers = fields.optional_member("workers");
    if (workers != nullptr && !card.workers_read) {
        fields.fail("\"workers\" is not null, but the run did not read workers");
    } else if (workers != nullptr) {
        if (const Json* entries = fields.array("workers", WORKER_COUNT)) {
            for (std::size_t i = 0; i < WORKER_COUNT; ++i) {
                const Json& entry = (*entries)[i];
                if (entry.is_null()) {
                    continue;
                }
                if (!entry.is_object()) {
                    fields.wrong_type("workers", entry, "an object or null in each entry");
                    break;
                }
                Fields worker(entry, "tile object's worker");
                if (worker.number("worker", WORKER_COUNT) != i + 1 && !worker.problem()) {
                    worker.fail(fmt::format("\"worker\" is not {}", i + 1));
                }
                const auto status = worker.number("status", 0xFFFF'FFFF);
                if (worker.problem()) {
                    return worker.problem();
                }
                tile.worker_status[i] = static_cast<std::uint32_t>(status);
            }
        }
    }

    if (const Json* error = fields.optional_member("error")) {
        if (!error->is_object()) {
            fields.wrong_type("error", *error, "an object or null");
        } else {
            Fields failure(*error, "tile object's error");
            ReadFailure read{failure.text("read"), failure.text("message")};
            if (failure.problem()) {
                return failure.problem();
            }
            tile.failure = std::move(read);
        }
    }
    if (fields.problem()) {
        return fields.problem();
    }
    ++tile_count_;
    return std::nullopt;
}

std::optional<std::string> SnapshotParser::take_summary(const Json& object) {
    Fields fields(object, "summary");
    const std::string device = fields.text("device");
    if (fields.problem()) {
        return fields.problem();
    }
    if (device != snapshot_.card.device) {
        return fmt::format("summary object: its device {} is not the card's, {}", quote(device),
                           quote(snapshot_.card.device));
    }
    if (tile_count_ != snapshot_.card.tiles.size()) {
        return fmt::format("summary object after {} of the card's {} tiles", tile_count_,
                           snapshot_.card.tiles.size());
    }
    // A walk that a signal cut short says so; the tiles it did not read show in their objects.
    // (Absent from the summaries of the first writers of this format: not interrupted.)
    const Json* interrupted =
        object.contains("interrupted") ? fields.optional_member("interrupted") : nullptr;
    if (interrupted != nullptr) {
        if (!interrupted->is_object()) {
            fields.wrong_type("interrupted", *interrupted, "an object or null");
            return fields.problem();
        }
        Fields stop(*interrupted, "summary's interrupted");
        const std::string name = stop.text("signal");
        if (stop.problem()) {
            return stop.problem();
        }
        for (int signal = 1; signal < SIGRTMAX + 1 && snapshot_.card.interrupted_by == 0;
             ++signal) {
            if (vek_session::signal_name(signal) == name) {
                snapshot_.card.interrupted_by = signal;
            }
        }
        if (snapshot_.card.interrupted_by == 0) {
            return fmt::format("summary object: {} is not a signal's name", quote(name));
        }
    }
    have_summary_ = true;
    return std::nullopt;
}

std::expected<Snapshot, SnapshotError> SnapshotParser::parse(std::string_view text) {
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++line_number;
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            return std::unexpected(error_at(
                line_number, "the line does not end: the file is cut short or is no snapshot"));
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() > LINE_LIMIT) {
            return std::unexpected(
                error_at(line_number, fmt::format("the line is longer than {} bytes", LINE_LIMIT)));
        }
        if (have_summary_) {
            return std::unexpected(error_at(line_number, "a line after the summary object"));
        }
        Json object = Json::parse(line, nullptr, false);
        if (object.is_discarded()) {
            return std::unexpected(error_at(
                line_number, fmt::format("not JSON (column {})",
                                         std::max<std::size_t>(syntax_error_column(line), 1))));
        }
        if (!object.is_object()) {
            return std::unexpected(
                error_at(line_number, fmt::format("{}, not a JSON object", type_name(object))));
        }
        const auto type = object.find("type");
        if (type == object.end() || !type->is_string()) {
            return std::unexpected(error_at(line_number, "an object without a \"type\" string"));
        }
        const std::string& kind = type->get_ref<const std::string&>();
        std::optional<std::string> problem;
        if (!have_run_) {
            problem = kind == "run" ? take_run(object)
                                    : fmt::format("a {} object where the run object comes first",
                                                  quote(kind));
        } else if (!have_card_) {
            problem = kind == "card" ? take_card(object)
                                     : fmt::format("a {} object where the card object comes next",
                                                   quote(kind));
        } else if (kind == "tile") {
            problem = take_tile(object);
        } else if (kind == "summary") {
            problem = take_summary(object);
        } else if (kind == "run") {
            problem = "a second run object: a snapshot holds one run";
        } else if (kind == "card") {
            problem = "a second card object: vek-triage reads a snapshot of one card";
        }
        // Objects of other types are what a later vek-triage derives from the reading: passed
        // over, and derived again from the tiles.
        if (problem) {
            return std::unexpected(error_at(line_number, std::move(*problem)));
        }
    }
    if (!have_summary_) {
        return std::unexpected(error_at(
            line_number, line_number == 0
                             ? "the file is empty"
                             : "the file ends before the summary object: it is cut short"));
    }
    return std::move(snapshot_);
}

}  // namespace

std::string SnapshotError::message() const {
    if (line_ == 0) {
        return fmt::format("snapshot {}: {}", vek_error::shown_text(path_), problem_);
    }
    return fmt::format("snapshot {}, line {}: {}", vek_error::shown_text(path_), line_, problem_);
}

std::string SnapshotError::debug() const {
    return fmt::format("SnapshotError {{ path: {}, line: {}, problem: {} }}",
                       vek_error::quoted(path_), line_, vek_error::quoted(problem_));
}

std::expected<Snapshot, SnapshotError> parse_snapshot(std::string_view path,
                                                      std::string_view text) {
    const auto topology = vek_exchange::Topology::q720();
    return SnapshotParser(path, topology).parse(text);
}

std::expected<Snapshot, SnapshotError> read_snapshot(const std::string& path) {
    const auto fail = [&](std::string problem) {
        return std::unexpected(SnapshotError(path, 0, std::move(problem)));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return fail(fmt::format("cannot open it: {} (os error {})", std::strerror(errno), errno));
    }
    std::string text;
    struct stat file {};
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
        static_cast<std::uint64_t>(file.st_size) <= SNAPSHOT_SIZE_LIMIT) {
        text.reserve(static_cast<std::size_t>(file.st_size));
    }
    // Read to the end, whatever the file is (a pipe from another run, too), but no further than
    // the limit.
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return fail(
                fmt::format("cannot read it: {} (os error {})", std::strerror(error), error));
        }
        if (got == 0) {
            break;
        }
        if (text.size() + static_cast<std::size_t>(got) > SNAPSHOT_SIZE_LIMIT) {
            ::close(fd);
            return fail(fmt::format("larger than {} MiB: no snapshot of a card is",
                                    SNAPSHOT_SIZE_LIMIT >> 20));
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return parse_snapshot(path, text);
}

}  // namespace vek_triage
