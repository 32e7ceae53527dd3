/*
 * Parses a JSON-lines snapshot back into a Snapshot. read_snapshot or parse_snapshot feeds text to
 * a LineReader, which splits it into bounded lines for a SnapshotParser. The parser reads each
 * line onto a JsonTape and checks its "type" against its Next state: first a run object, then
 * cards, where each read card is followed by one tile object per logical tile, in order, and then
 * a summary. Fields reads each object's members and keeps only its first problem. The first
 * problem ends the reading as a SnapshotError carrying the line number. finish refuses a file that
 * stops part-way through.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>

#include "json_tape.hpp"
#include "vek_error/error.hpp"
#include "vek_error/utf8.hpp"
#include "vek_exchange/topology.hpp"
#include "vek_session/signals.hpp"
#include "vek_triage/snapshot.hpp"

namespace vek_triage {

namespace {

// Error messages quote at most this much of a text from the file.
constexpr std::size_t QUOTE_LIMIT = 40;
// vek-triage nests its values at most four deep (a class's regions' rows); a line nested deeper
// is no snapshot.
constexpr std::size_t DEPTH_LIMIT = 4;
// The largest 32-bit value: the bound for values read as whole words, which are exchange state
// words, PC samples and worker statuses.
constexpr std::uint64_t WORD = 0xFFFF'FFFF;

// The text is cut at QUOTE_LIMIT bytes before lossy_utf8 runs, so a character split by the cut is
// handled like any other invalid byte; the ellipsis marks the cut.
std::string quote(std::string_view text) {
    if (text.size() > QUOTE_LIMIT) {
        return vek_error::quoted(vek_error::lossy_utf8(text.substr(0, QUOTE_LIMIT))) + "...";
    }
    return vek_error::quoted(vek_error::lossy_utf8(text));
}

using Value = JsonTape::Value;
using Kind = JsonTape::Kind;

// Names a kind as it reads in an error message, as in "is a string, not ...". Unsigned and
// negative numbers both read as "a number"; the last return covers a kind outside the switch.
std::string_view type_name(const Value& value) {
    switch (value.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return "a boolean";
        case Kind::String:
            return "a string";
        case Kind::Array:
            return "an array";
        case Kind::Object:
            return "an object";
        case Kind::Fraction:
            return "a fraction";
        case Kind::Unsigned:
        case Kind::Negative:
            return "a number";
    }
    return "not a value";
}

// The members of one object of the snapshot, read with their types checked. The first problem is
// kept and every read after it gives an empty value: a line is judged once it has been read.
class Fields {
  public:
    // kind is held as a view, so its text must outlive the Fields; each caller here passes a
    // string literal.
    Fields(const Value& object, std::string_view kind) : object_(object), kind_(kind) {}

    [[nodiscard]] const std::optional<std::string>& problem() const noexcept { return problem_; }
    // Only the first problem is kept, prefixed by the object's kind, e.g. card object: "device" is
    // missing. Later failures are dropped, so the message names the earliest fault.
    void fail(std::string problem) {
        if (!problem_) {
            problem_ = fmt::format("{} object: {}", kind_, problem);
        }
    }

    // The member, or nothing after a problem; a missing member is one.
    std::optional<Value> member(std::string_view key) {
        // Once a problem is recorded every read gives nothing, so a caller can read all its
        // members and then check problem() once.
        if (problem_) {
            return std::nullopt;
        }
        // The last member found is passed as where the search starts.
        auto found = object_.find(key, last_found_);
        if (!found) {
            fail(fmt::format("\"{}\" is missing", key));
        }
        // After a miss, found is empty, so the next search gets no starting point.
        last_found_ = found;
        return found;
    }
    // A member that may be null: nothing for null.
    std::optional<Value> optional_member(std::string_view key) {
        // "Optional" means nullable, not absent: a missing key is still a problem through member,
        // and only a present null gives nothing without one.
        auto value = member(key);
        return value && !value->is(Kind::Null) ? value : std::nullopt;
    }

    std::string text(std::string_view key) {
        const auto value = member(key);
        return value ? text_of(key, *value) : std::string();
    }
    // Used directly on values already in hand, such as identity members; a non-string records a
    // problem and gives an empty string.
    std::string text_of(std::string_view key, const Value& value) {
        if (!value.is(Kind::String)) {
            wrong_type(key, value, "a string");
            return {};
        }
        return value.text();
    }
    std::uint64_t number(std::string_view key, std::uint64_t high) {
        const auto value = member(key);
        return value ? number_of(key, *value, high) : 0;
    }
    // Accepts only whole numbers from 0 up to high, and reads "-0" as 0. Any other negative
    // number, and any fraction, string or other kind, is a problem. With high 3, for example, 2
    // gives 2, while -1 and 4 both fail.
    std::uint64_t number_of(std::string_view key, const Value& value, std::uint64_t high) {
        std::uint64_t number = 0;
        if (value.is(Kind::Unsigned)) {
            number = value.whole();
        } else if (value.is(Kind::Negative) && value.negative() == 0) {
            number = 0;  // "-0"
        } else if (value.is(Kind::Negative)) {
            fail(fmt::format("\"{}\" is {}, not 0..={}", key, value.negative(), high));
            return 0;
        } else {
            wrong_type(key, value, "a whole number");
            return 0;
        }
        // The kind is checked before the range, so a number above high gets a range message naming
        // its value.
        if (number > high) {
            fail(fmt::format("\"{}\" is {}, not 0..={}", key, number, high));
            return 0;
        }
        return number;
    }
    // A missing or non-boolean member gives false with a problem recorded, so false means false
    // only while problem() stays empty.
    bool boolean(std::string_view key) {
        const auto value = member(key);
        if (!value) {
            return false;
        }
        if (!value->is(Kind::Boolean)) {
            wrong_type(key, *value, "true or false");
            return false;
        }
        return value->boolean();
    }
    // An array member of `size` entries, or of at most `size` when `up_to`; nothing for null.
    std::optional<Value> array(std::string_view key, std::size_t size, bool up_to = false) {
        const auto value = optional_member(key);
        if (!value) {
            return std::nullopt;
        }
        if (!value->is(Kind::Array)) {
            wrong_type(key, *value, "an array");
            return std::nullopt;
        }
        if (up_to ? value->size() > size : value->size() != size) {
            fail(fmt::format("\"{}\" has {} entries, not {}{}", key, value->size(),
                             up_to ? "at most " : "", size));
            return std::nullopt;
        }
        return value;
    }
    // Builds messages such as "context_states" is a string, not an array.
    void wrong_type(std::string_view key, const Value& value, std::string_view wanted) {
        fail(fmt::format("\"{}\" is {}, not {}", key, type_name(value), wanted));
    }

  private:
    Value object_;
    std::optional<Value> last_found_;  // where the next search starts
    std::string_view kind_;
    // Set once; while it is present, member gives nothing.
    std::optional<std::string> problem_;
};

// Tries the raw codes 0 through 7 and matches by name, relying on from_raw giving a value for each
// code in that range. Any other name gives nothing, which take_tile reports as a problem.
std::optional<vek_driver::TileExchangeReceiveError> receive_error_named(std::string_view name) {
    for (std::uint32_t code = 0; code <= 7; ++code) {
        const auto error = *vek_driver::TileExchangeReceiveError::from_raw(code);
        if (error.name() == name) {
            return error;
        }
    }
    return std::nullopt;
}

// The inverse of failure_kind_name over the three kinds. "interrupted" is none of them, and
// take_card handles it before calling this.
std::optional<CardFailureKind> failure_kind_named(std::string_view name) {
    for (const CardFailureKind kind :
         {CardFailureKind::Busy, CardFailureKind::Missing, CardFailureKind::Failed}) {
        if (failure_kind_name(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

// "2026-12-13T11:48:01.123456789Z", as the card object gives the time it was read.
std::optional<std::chrono::system_clock::time_point> parse_read_time(std::string_view text) {
    // A 'd' marks a digit slot and every other character must match exactly. The text is therefore
    // always 30 bytes long, with exactly nine fraction digits.
    constexpr std::string_view FORM = "dddd-dd-ddTdd:dd:dd.dddddddddZ";
    if (text.size() != FORM.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < FORM.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (FORM[i] == 'd' ? !digit : text[i] != FORM[i]) {
            return std::nullopt;
        }
    }
    // The digits have already been checked, so this only accumulates them; at most nine digits
    // stay well inside int64.
    const auto number = [&](std::size_t at, std::size_t digits) {
        std::int64_t value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // The date is built from the raw fields, and ok() below refuses impossible ones such as month
    // 13 or February 30.
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(number(0, 4))),
                                           std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                           std::chrono::day(static_cast<unsigned>(number(8, 2)))};
    const auto hours = number(11, 2);
    const auto minutes = number(14, 2);
    const auto seconds = number(17, 2);
    // The clock counts nanoseconds in 64 bits: from 1677 to 2262. A card read before 1970 or
    // after 2200 is no card's.
    const auto year = number(0, 4);
    // Second 60 is refused along with any other out-of-range field, so a leap second's stamp does
    // not parse.
    if (!date.ok() || year < 1970 || year > 2200 || hours > 23 || minutes > 59 || seconds > 59) {
        return std::nullopt;
    }
    // Example: 1970-01-01T00:00:01.000000005Z gives the epoch plus 1 s and 5 ns.
    return std::chrono::sys_days(date) + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
           std::chrono::seconds(seconds) + std::chrono::nanoseconds(number(20, 9));
}

// What the reader has taken so far, and what it waits for next.
class SnapshotParser {
  public:
    // The topology is held by reference, so it must outlive the parser; both callers keep it on
    // their stack for the whole parse.
    explicit SnapshotParser(const vek_exchange::Topology& topology) : topology_(topology) {}

    // The problem with the next line, if any.
    std::optional<std::string> take_line(std::string_view line);
    // The problem with the end of the file after `lines` lines, if any.
    std::optional<std::string> finish(std::size_t lines) const;
    // LineReader calls this only after finish has found no problem; it leaves the parser's
    // snapshot moved from.
    Snapshot take() { return std::move(snapshot_); }

  private:
    // Run: nothing taken yet. Card: after the run, a card must come. TileOrSummary: inside a read
    // card. CardOrEnd: after a failed card or a summary, where another card or the end of the file
    // may come.
    enum class Next { Run, Card, TileOrSummary, CardOrEnd };

    std::optional<std::string> take_run(const Value& object);
    std::optional<std::string> take_card(const Value& object);
    std::optional<std::string> take_tile(const Value& object);
    std::optional<std::string> take_summary(const Value& object);
    // Reached only from take_tile and take_summary, in TileOrSummary state, after take_card has
    // stored a reading in the last card.
    CardReading& card() { return *snapshot_.cards.back().reading; }

    const vek_exchange::Topology& topology_;
    // One tape serves every line; each take_line reads its line onto it.
    JsonTape tape_;  // the line in hand
    Snapshot snapshot_;
    Next next_ = Next::Run;
    // The number of tiles taken so far for the current card, which is also the logical number the
    // next tile must have.
    std::size_t tile_count_ = 0;
    // What the run's options say each card's walk read.
    bool workers_read_ = false;
    // Set when the run options asked for progress sampling; it is copied into each reading and
    // sizes that reading's samples.
    std::optional<ProgressSampling> progress_;
};

// The format is checked before any other member, so a snapshot of another format is reported as
// such rather than as a missing or mistyped member.
std::optional<std::string> SnapshotParser::take_run(const Value& object) {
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
    // options must be present and an object; the problem check below returns otherwise, so the
    // dereference that follows always has a value.
    const auto options = fields.member("options");
    if (options && !options->is(Kind::Object)) {
        fields.wrong_type("options", *options, "an object");
    }
    if (fields.problem()) {
        return fields.problem();
    }
    // The options are kept as a JSON line built from their tree.
    run.options = json_line(options->tree());

    // What the walks were asked to read, which the tiles' objects must show.
    Fields asked(*options, "run");
    // A missing "workers" option is a problem through asked, so the run must say whether the walks
    // read workers.
    workers_read_ = asked.boolean("workers");
    // A null "progress" means the run took no PC samples. Otherwise "samples" must be 2 to
    // MAXIMUM_SAMPLES and "interval_ms" at most MAXIMUM_INTERVAL's count.
    if (const auto progress = asked.optional_member("progress")) {
        if (!progress->is(Kind::Object)) {
            asked.wrong_type("progress", *progress, "an object or null");
            return asked.problem();
        }
        Fields sampling(*progress, "run options' progress");
        const auto samples = sampling.number("samples", MAXIMUM_SAMPLES);
        const auto interval = sampling.number("interval_ms", MAXIMUM_INTERVAL.count());
        // The lower bound is checked only when reading found no problem, so a range message is
        // never laid over a missing member.
        if (!sampling.problem() && samples < 2) {
            sampling.fail(fmt::format("\"samples\" is {}, not 2..={}", samples, MAXIMUM_SAMPLES));
        }
        if (sampling.problem()) {
            return sampling.problem();
        }
        progress_ = ProgressSampling{static_cast<std::uint32_t>(samples),
                                     std::chrono::milliseconds(interval)};
    }
    if (asked.problem()) {
        return asked.problem();
    }
    // A run object must be followed by at least one card; finish refuses a file that ends here.
    next_ = Next::Card;
    return std::nullopt;
}

std::optional<std::string> SnapshotParser::take_card(const Value& object) {
    // The count is checked first, so a card beyond SNAPSHOT_CARD_LIMIT is refused before any of
    // its members is read.
    if (snapshot_.cards.size() == SNAPSHOT_CARD_LIMIT) {
        return fmt::format("more than {} cards", SNAPSHOT_CARD_LIMIT);
    }
    Fields fields(object, "card");
    const std::string device = fields.text("device");
    std::optional<CardIdentity> identity;
    if (const auto given = fields.optional_member("identity")) {
        if (!given->is(Kind::Object)) {
            fields.wrong_type("identity", *given, "an object or null");
            return fields.problem();
        }
        CardIdentity read;
        // Every member of identity is taken. pci_address may be null and has its own field; every
        // other member must be a string and goes into attributes under its key.
        for (auto value = given->first(); value; value = value->next(*given)) {
            const std::string& name = value->key();
            if (name == "pci_address") {
                if (!value->is(Kind::Null)) {
                    read.pci_address = fields.text_of(name, *value);
                }
            } else {
                read.attributes.emplace(name, fields.text_of(name, *value));
            }
        }
        identity = std::move(read);
    }
    const std::string read_at = fields.text("read_at");
    // The bound is int64's maximum, so the signed cast when the card is stored keeps the value.
    const auto held = fields.number(
        "walk_duration_ns", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    // A card the run could not read: its failure, and no tiles.
    std::optional<RecordedFailure> failure;
    // The presence of "error", not its value, marks a failed card; find records no problem for a
    // missing key. Once "error" is present, a missing "reason" is a problem.
    if (!fields.problem() && object.find("error")) {
        const std::string line = fields.text("error");
        const std::string reason = fields.text("reason");
        // An interrupted card is stored with the Failed kind and the interrupted flag set, since
        // "interrupted" names no CardFailureKind.
        const bool interrupted = reason == INTERRUPTED_REASON;
        const auto kind =
            interrupted ? std::optional(CardFailureKind::Failed) : failure_kind_named(reason);
        if (!fields.problem() && !kind) {
            fields.fail(fmt::format("\"reason\" is {}, not busy, missing, interrupted or failed",
                                    quote(reason)));
        }
        if (!fields.problem()) {
            failure.emplace(line, *kind, interrupted);
        }
    }
    if (fields.problem()) {
        return fields.problem();
    }
    // read_at is parsed only after every member check, so a mistyped member is reported before a
    // malformed time.
    const auto released = parse_read_time(read_at);
    if (!released) {
        return fmt::format(
            "card object: \"read_at\" is {}, not a time as 2026-12-13T11:48:01.123456789Z",
            quote(read_at));
    }
    // The card is stored with a placeholder failure, which is always replaced below by its
    // recorded failure or by its reading before this call returns.
    SnapshotCard& taken = snapshot_.cards.emplace_back(
        SnapshotCard{device, std::unexpected(RecordedFailure("", CardFailureKind::Failed)),
                     *released, std::chrono::nanoseconds(static_cast<std::int64_t>(held))});
    // A failed card has no tiles and no summary, so another card or the end of the file comes
    // next.
    if (failure) {
        taken.reading = std::unexpected(std::move(*failure));
        next_ = Next::CardOrEnd;
        return std::nullopt;
    }
    CardReading reading;
    reading.device = device;
    reading.identity = std::move(identity);
    reading.workers_read = workers_read_;
    reading.progress = progress_;
    // One slot per logical tile of the topology, filled in order by take_tile. samples is flat:
    // with 4 tiles and 8 samples it holds 32 entries, and tile t's entries start at t * 8.
    reading.tiles.resize(topology_.tile_count());
    if (progress_) {
        reading.samples.resize(reading.tiles.size() * progress_->samples);
    }
    taken.reading = std::move(reading);
    // Each card starts counting its tiles from 0.
    tile_count_ = 0;
    next_ = Next::TileOrSummary;
    return std::nullopt;
}

// Tiles must come in logical order 0, 1, 2 and so on. Each must name the card's device and the
// physical tile that the topology maps its logical number to.
std::optional<std::string> SnapshotParser::take_tile(const Value& object) {
    CardReading& reading = card();
    Fields fields(object, "tile");
    const std::string device = fields.text("device");
    const auto logical = fields.number("logical", 0xFFFF);
    const auto physical = fields.number("physical", 0xFFFF);
    if (fields.problem()) {
        return fields.problem();
    }
    if (device != reading.device) {
        return fmt::format("tile object: its device {} is not the card's, {}", quote(device),
                           quote(reading.device));
    }
    // Checked before the logical number, so a tile beyond the card's count gets a message of its
    // own.
    if (tile_count_ == reading.tiles.size()) {
        return fmt::format("tile object: the card has only {} tiles", reading.tiles.size());
    }
    if (logical != tile_count_) {
        return fmt::format("tile object: logical tile {} where tile {} comes next", logical,
                           tile_count_);
    }
    const auto expected_physical = topology_.physical(static_cast<std::uint16_t>(logical));
    // A logical tile the topology cannot map, or one that maps to another physical tile, is
    // refused.
    if (!expected_physical || *expected_physical != physical) {
        return fmt::format("tile object: logical tile {} is not physical tile {} on this card",
                           logical, physical);
    }
    TileReading& tile = reading.tiles[tile_count_];
    tile.logical = static_cast<std::uint16_t>(logical);
    tile.physical = static_cast<std::uint16_t>(physical);

    // A null "context_states" means the tile's status was not read, and receive_error must then be
    // null too. Otherwise the array has exactly TILE_CONTEXT_COUNT entries, each 0..=3, and
    // receive_error must be a known name.
    if (const auto states = fields.array("context_states", vek_driver::TILE_CONTEXT_COUNT)) {
        vek_driver::TileStatus status{{}, vek_driver::TileExchangeReceiveError::None};
        std::size_t context = 0;
        // The exact-size check above keeps context within context_states.
        for (auto state = states->first(); state; state = state->next(*states)) {
            status.context_states[context++] =
                static_cast<std::uint32_t>(fields.number_of("context_states", *state, 3));
        }
        const auto name = fields.member("receive_error");
        // A non-string, null included, gives no name, so it fails with the same message as an
        // unknown name.
        const auto error =
            name && name->is(Kind::String) ? receive_error_named(name->text()) : std::nullopt;
        if (name && !error) {
            fields.fail("\"receive_error\" is not the name of a receive error");
        } else if (error) {
            status.receive_error = *error;
        }
        tile.status = status;
    } else if (const auto name = fields.optional_member("receive_error")) {
        fields.wrong_type("receive_error", *name, "null, as \"context_states\" is");
    }

    // Both members of the exchange pair null means the exchange was not read; exactly one of them
    // null is a problem.
    const auto dcount = fields.optional_member("incoming_dcount");
    const auto control = fields.optional_member("exchange_control");
    if (dcount.has_value() != control.has_value()) {
        fields.fail("\"incoming_dcount\" and \"exchange_control\" are read together");
    } else if (dcount) {
        tile.exchange = vek_driver::ExchangeState{
            static_cast<std::uint32_t>(fields.number_of("incoming_dcount", *dcount, WORD)),
            static_cast<std::uint32_t>(fields.number_of("exchange_control", *control, WORD))};
    }

    // Without progress sampling, samples is 0, so pc_samples must be null or empty and nothing is
    // stored.
    const std::size_t samples = reading.progress ? reading.progress->samples : 0;
    if (const auto taken = fields.array("pc_samples", samples, true)) {
        std::size_t i = 0;
        for (auto sample = taken->first(); sample; sample = sample->next(*taken)) {
            // Up to samples entries go at logical * samples + i; with 8 samples, logical tile 3
            // starts at 24. samples_taken records how many came, which may be fewer.
            reading.samples[std::size_t{tile.logical} * samples + i++] =
                static_cast<std::uint32_t>(fields.number_of("pc_samples", *sample, WORD));
        }
        tile.samples_taken = static_cast<std::uint32_t>(taken->size());
    }

    const auto workers = fields.optional_member("workers");
    // Workers may be non-null only when the run's options said the walks read workers.
    if (workers && !reading.workers_read) {
        fields.fail("\"workers\" is not null, but the run did not read workers");
    } else if (workers) {
        // Exactly WORKER_COUNT entries are needed. A null entry is a worker with no record, and
        // entry i must name worker i + 1.
        if (const auto entries = fields.array("workers", WORKER_COUNT)) {
            std::size_t i = 0;
            // i advances in the loop step itself, so it still advances past the null entries that
            // continue skips.
            for (auto entry = entries->first(); entry; entry = entry->next(*entries), ++i) {
                if (entry->is(Kind::Null)) {
                    continue;
                }
                if (!entry->is(Kind::Object)) {
                    fields.wrong_type("workers", *entry, "an object or null in each entry");
                    // The problem stays in fields and ends the tile at the check after the error
                    // member.
                    break;
                }
                Fields worker(*entry, "tile object's worker");
                // The worker number is first bounded by WORKER_COUNT and must then equal its
                // position plus one, so the first entry is worker 1.
                if (worker.number("worker", WORKER_COUNT) != i + 1 && !worker.problem()) {
                    worker.fail(fmt::format("\"worker\" is not {}", i + 1));
                }
                const auto status = worker.number("status", WORD);
                // A worker's problem ends the tile at once, and the message names the worker
                // object rather than the tile.
                if (worker.problem()) {
                    return worker.problem();
                }
                tile.worker_status[i] = static_cast<std::uint32_t>(status);
            }
        }
    }

    // A null error means the tile was read; an object must carry both "read" and "message" as
    // strings.
    if (const auto error = fields.optional_member("error")) {
        if (!error->is(Kind::Object)) {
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
    // Any problem recorded through fields by the sections above ends the tile here. tile_count_
    // advances only for a tile accepted whole.
    if (fields.problem()) {
        return fields.problem();
    }
    ++tile_count_;
    return std::nullopt;
}

// The summary closes a read card. It must name the card's device and may come only after every
// tile.
std::optional<std::string> SnapshotParser::take_summary(const Value& object) {
    CardReading& reading = card();
    Fields fields(object, "summary");
    const std::string device = fields.text("device");
    const bool record_kept = fields.boolean("crash_protection");
    if (fields.problem()) {
        return fields.problem();
    }
    if (device != reading.device) {
        return fmt::format("summary object: its device {} is not the card's, {}", quote(device),
                           quote(reading.device));
    }
    // A summary that comes before every tile has been read is refused, e.g. after 5 of a card's 8
    // tiles.
    if (tile_count_ != reading.tiles.size()) {
        return fmt::format("summary object after {} of the card's {} tiles", tile_count_,
                           reading.tiles.size());
    }
    // A walk that a signal cut short says so; the tiles it did not read in full show in their
    // objects. (Absent from the summaries of the first writers of this format: not interrupted.)
    if (object.find("interrupted")) {
        // Reached only when the key exists, so absence costs nothing here. Null means the walk was
        // not interrupted; an object must name the signal.
        if (const auto interrupted = fields.optional_member("interrupted")) {
            if (!interrupted->is(Kind::Object)) {
                fields.wrong_type("interrupted", *interrupted, "an object or null");
                return fields.problem();
            }
            Fields stop(*interrupted, "summary's interrupted");
            const std::string name = stop.text("signal");
            if (stop.problem()) {
                return stop.problem();
            }
            // Signal numbers from 1 to SIGRTMAX are tried, and the loop stops at the first whose
            // name matches, so the lowest such number is kept.
            for (int signal = 1; signal <= SIGRTMAX && reading.interrupted_by == 0; ++signal) {
                if (vek_session::signal_name(signal) == name) {
                    reading.interrupted_by = signal;
                }
            }
            if (reading.interrupted_by == 0) {
                return fmt::format("summary object: {} is not a signal's name", quote(name));
            }
        }
    }
    // Set only once every check has passed; the card is then complete.
    reading.record_kept = record_kept;
    next_ = Next::CardOrEnd;
    return std::nullopt;
}

// Checks run in order: length, JSON syntax within DEPTH_LIMIT, an object with a string "type", and
// then what the current state expects.
std::optional<std::string> SnapshotParser::take_line(std::string_view line) {
    // This bounds a line that arrives whole within one piece; LineReader bounds a line that
    // arrives in parts as it grows.
    if (line.size() > SNAPSHOT_LINE_LIMIT) {
        return fmt::format("the line is longer than {} bytes", SNAPSHOT_LINE_LIMIT);
    }
    if (auto problem = tape_.read(line, DEPTH_LIMIT)) {
        return problem;
    }
    const Value object = tape_.root();
    if (!object.is(Kind::Object)) {
        return fmt::format("{}, not a JSON object", type_name(object));
    }
    const auto type = object.find("type");
    if (!type || !type->is(Kind::String)) {
        return "an object without a \"type\" string";
    }
    const std::string& kind = type->text();
    // Output of comparing snapshots is refused by name, so it does not read as an out-of-place
    // object.
    if (kind == "change" || kind == "comparison") {
        return "a comparison, not a snapshot: compare snapshots that --json wrote";
    }
    switch (next_) {
        case Next::Run:
            if (kind != "run") {
                return fmt::format("a {} object where the run object comes first", quote(kind));
            }
            return take_run(object);
        case Next::Card:
            if (kind != "card") {
                return fmt::format("a {} object where a card object comes next", quote(kind));
            }
            return take_card(object);
        case Next::CardOrEnd:
            if (kind == "card") {
                return take_card(object);
            }
            if (kind == "run") {
                return "a second run object: a snapshot holds one run";
            }
            return fmt::format(
                "a {} object after the card's summary, where a card object or the "
                "end comes next",
                quote(kind));
        // In this state, tiles and the summary are taken, a run or card is refused, and any other
        // type is passed over.
        case Next::TileOrSummary:
            if (kind == "tile") {
                return take_tile(object);
            }
            if (kind == "summary") {
                return take_summary(object);
            }
            if (kind == "run" || kind == "card") {
                return fmt::format("a {} object before the card's summary", quote(kind));
            }
            // Classes, and what a later vek-triage derives from the reading: passed over, and
            // derived again from the tiles.
            return std::nullopt;
    }
    // Reached only for a state outside the four enumerators.
    return std::nullopt;
}

// Only CardOrEnd is a whole snapshot, meaning the file ended after a failed card or after a card's
// summary.
std::optional<std::string> SnapshotParser::finish(std::size_t lines) const {
    switch (next_) {
        case Next::Run:
            return std::string("the file is empty");
        case Next::Card:
            return std::string("the file ends after the run object: it holds no card");
        case Next::TileOrSummary:
            return lines == 0 ? std::string("the file is empty")
                              : std::string(
                                    "the file ends before the card's summary object: it "
                                    "is cut short");
        case Next::CardOrEnd:
            break;
    }
    return std::nullopt;
}

// Splits text into lines and gives each to the parser; what is left after the last newline is
// kept for the next piece.
class LineReader {
  public:
    // path is held as a view, so the caller's string must outlive the reader; both callers keep it
    // in scope.
    LineReader(std::string_view path, const vek_exchange::Topology& topology)
        : path_(path), parser_(topology) {}

    // Takes the next piece of the file; a problem ends the reading.
    std::optional<SnapshotError> take(std::string_view piece) {
        // A piece may end part-way through a line. Its tail waits in partial_ and is completed at
        // the next piece's first newline; pieces "{a" and "}\n" give one line, "{a}".
        while (!piece.empty()) {
            const auto end = piece.find('\n');
            if (end == std::string_view::npos) {
                // The tail's length is checked as it grows, so a line with no newline is refused
                // before it is held whole. Its number is lines_ + 1 because it has not been
                // counted yet.
                if (partial_.size() + piece.size() > SNAPSHOT_LINE_LIMIT) {
                    return error_at(lines_ + 1, fmt::format("the line is longer than {} bytes",
                                                            SNAPSHOT_LINE_LIMIT));
                }
                partial_.append(piece);
                return std::nullopt;
            }
            ++lines_;
            std::optional<std::string> problem;
            // A line that lies wholly within the piece is parsed in place, without a copy.
            if (partial_.empty()) {
                problem = parser_.take_line(piece.substr(0, end));
            } else {
                partial_.append(piece.substr(0, end));
                problem = parser_.take_line(partial_);
                partial_.clear();
            }
            if (problem) {
                return error_at(lines_, std::move(*problem));
            }
            // Skips the line and its newline; the loop ends when the piece is used up.
            piece.remove_prefix(end + 1);
        }
        return std::nullopt;
    }

    std::expected<Snapshot, SnapshotError> finish() {
        // Text after the last newline is a line without its end, and the error counts it as the
        // next line.
        if (!partial_.empty()) {
            return std::unexpected(error_at(
                lines_ + 1, "the line does not end: the file is cut short or is no snapshot"));
        }
        // An ending problem is reported at the last line read, or at 0 for a file with no lines.
        if (auto problem = parser_.finish(lines_)) {
            return std::unexpected(error_at(lines_, std::move(*problem)));
        }
        return parser_.take();
    }

  private:
    SnapshotError error_at(std::size_t line, std::string problem) const {
        return SnapshotError(std::string(path_), line, std::move(problem));
    }

    std::string_view path_;
    SnapshotParser parser_;
    std::string partial_;
    std::size_t lines_ = 0;
};

}  // namespace

// Parses text already in memory as a single piece, with the q720 topology.
std::expected<Snapshot, SnapshotError> parse_snapshot(std::string_view path,
                                                      std::string_view text) {
    const auto topology = vek_exchange::Topology::q720();
    LineReader reader(path, topology);
    if (auto problem = reader.take(text)) {
        return std::unexpected(std::move(*problem));
    }
    return reader.finish();
}

// Reads the file in 64 KiB pieces through the same LineReader. stop_requested may be null, and is
// asked only when a read is interrupted by a signal.
std::expected<Snapshot, SnapshotError> read_snapshot(const std::string& path,
                                                     bool (*stop_requested)()) {
    const auto fail = [&](std::string problem) {
        return std::unexpected(SnapshotError(path, 0, std::move(problem)));
    };
    // O_NOCTTY keeps a terminal path from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return fail(fmt::format("cannot open it: {} (os error {})", std::strerror(errno), errno));
    }
    const auto too_large = [&] {
        ::close(fd);
        // The limit is shown in MiB by shifting out 20 bits.
        return fail(fmt::format("larger than {} MiB: no snapshot vek-triage writes is",
                                SNAPSHOT_SIZE_LIMIT >> 20));
    };
    struct stat file {};
    // The size is checked up front only for a regular file whose fstat succeeds; a pipe or device
    // is bounded instead by counting bytes as they arrive.
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
        static_cast<std::uint64_t>(file.st_size) > SNAPSHOT_SIZE_LIMIT) {
        return too_large();
    }
    const auto topology = vek_exchange::Topology::q720();
    LineReader reader(path, topology);
    // Whatever the file is (a pipe from another run too), read to its end, but no further than
    // the limit.
    std::array<char, 64 * 1024> buffer{};
    std::size_t total = 0;
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried unless the caller asks to stop.
        if (got < 0 && errno == EINTR) {
            if (stop_requested != nullptr && stop_requested()) {
                ::close(fd);
                return fail("its reading was interrupted");
            }
            continue;
        }
        if (got < 0) {
            // errno is saved before close, which may change it.
            const int error = errno;
            ::close(fd);
            return fail(
                fmt::format("cannot read it: {} (os error {})", std::strerror(error), error));
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
        // The total is counted before the piece is parsed, so the piece that crosses the limit is
        // refused without being read.
        if (total > SNAPSHOT_SIZE_LIMIT) {
            return too_large();
        }
        if (auto problem =
                reader.take(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            ::close(fd);
            return std::unexpected(std::move(*problem));
        }
    }
    ::close(fd);
    // End of file: the reader refuses an unfinished line or a snapshot cut short.
    return reader.finish();
}

}  // namespace vek_triage
