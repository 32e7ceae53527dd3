/*
 * Reads one line of JSON into JsonTape's flat node list through nlohmann-json's SAX parser.
 * TapeBuilder turns each parse event into a node and keeps a stack of open containers, so a
 * container's member count grows as its members arrive and its end index is set when it closes.
 * Texts and keys go into string slots that each read reuses, with slot 0 holding the empty key.
 * Value walks the list by stepping from a member to its sibling through the member's end index. A
 * read with no problem must come before root(), and each read makes earlier Values stale.
 */
#include "json_tape.hpp"

#include <fmt/format.h>

namespace vek_triage {

// Each byte is widened as unsigned char, so bytes above 0x7F hash the same whatever the signedness
// of char; the multiply wraps modulo 2^32.
std::uint32_t key_hash(std::string_view key) noexcept {
    std::uint32_t hash = 2166136261U;  // FNV-1a
    for (const char c : key) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return hash;
}

// The SAX handler that lays a line's values on the tape.
struct TapeBuilder {
    JsonTape& tape;
    std::size_t depth_limit;
    std::vector<std::uint32_t> open;  // the containers not ended yet
    // Per open container, a bit per key hash seen: a key whose bit is clear is new.
    std::vector<std::uint64_t> keys_seen;
    // The key slot and hash that key() set for the member about to be added; add() uses them and
    // resets both to 0, so a value that is no member gets slot 0.
    std::uint32_t pending_key = 0;
    std::uint32_t pending_hash = 0;
    // Set just before a handler returns false, which ends the parse.
    std::optional<std::string> problem;

    // Slots past strings_used_ keep their strings from earlier reads, so a slot is reassigned in
    // place and keeps its capacity; the vector grows only when every slot is in use.
    std::uint32_t store(const std::string& text) {
        if (tape.strings_used_ == tape.strings_.size()) {
            tape.strings_.emplace_back();
        }
        tape.strings_[tape.strings_used_].assign(text);
        return static_cast<std::uint32_t>(tape.strings_used_++);
    }
    // A leaf's end is its own index + 1; a container's end is overwritten when it closes. The
    // returned reference holds only until the next append, so callers set the payload at once.
    JsonTape::Node& add(JsonTape::Kind kind) {
        JsonTape::Node& node = tape.nodes_.emplace_back();
        node.kind = kind;
        node.key = pending_key;
        node.key_hash = pending_hash;
        pending_key = 0;
        pending_hash = 0;
        node.end = static_cast<std::uint32_t>(tape.nodes_.size());
        if (!open.empty()) {
            ++tape.nodes_[open.back()].count;
        }
        return node;
    }
    // The limit counts the containers already open. With depth_limit 2, [[1]] is read but [[[1]]]
    // fails at the third '['. Scalars never count, and a limit of 0 rejects a container even at
    // the root.
    bool start(JsonTape::Kind kind) {
        if (open.size() >= depth_limit) {
            problem = fmt::format("values nested more than {} deep", depth_limit);
            return false;
        }
        add(kind);
        open.push_back(static_cast<std::uint32_t>(tape.nodes_.size() - 1));
        keys_seen.push_back(0);
        return true;
    }
    // end becomes the index just past the container's last descendant, which is its next sibling.
    // For [1,[2]] the nodes are 0 (outer), 1, 2 (inner) and 3; the inner and the outer both end at
    // 4, with counts 1 and 2.
    bool end() {
        tape.nodes_[open.back()].end = static_cast<std::uint32_t>(tape.nodes_.size());
        open.pop_back();
        keys_seen.pop_back();
        return true;
    }

    bool null() {
        add(JsonTape::Kind::Null);
        return true;
    }
    bool boolean(bool value) {
        add(JsonTape::Kind::Boolean).bits = value ? 1 : 0;
        return true;
    }
    bool number_integer(Json::number_integer_t value) {
        add(JsonTape::Kind::Negative).bits = static_cast<std::uint64_t>(value);
        return true;
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        add(JsonTape::Kind::Unsigned).bits = value;
        return true;
    }
    bool number_float(Json::number_float_t value, const std::string&) {
        add(JsonTape::Kind::Fraction).fraction = value;
        return true;
    }
    bool string(std::string& value) {
        const std::uint32_t slot = store(value);
        add(JsonTape::Kind::String).text = slot;
        return true;
    }
    bool binary(Json::binary_t&) { return false; }  // never from JSON text
    bool start_object(std::size_t) { return start(JsonTape::Kind::Object); }
    bool key(std::string& key) {
        // A key the object already holds: the members so far are its direct members, looked
        // through only when the key's hash was seen in it.
        const std::uint32_t hash = key_hash(key);
        // A clear bit proves the key is new, so the scan below runs only on a hash collision or a
        // repeat. Once all 64 bits are set, every further key scans.
        const std::uint64_t bit = std::uint64_t{1} << (hash % 64);
        if ((keys_seen.back() & bit) != 0) {
            const std::uint32_t object = open.back();
            // Every earlier member is closed by now, so hopping by end visits only the direct
            // members and skips nested values.
            for (std::uint32_t member = object + 1; member < tape.nodes_.size();
                 member = tape.nodes_[member].end) {
                if (tape.nodes_[member].key_hash == hash &&
                    tape.strings_[tape.nodes_[member].key] == key) {
                    problem = "an object holds a key twice";
                    return false;
                }
            }
        }
        keys_seen.back() |= bit;
        pending_key = store(key);
        pending_hash = hash;
        return true;
    }
    bool end_object() { return end(); }
    bool start_array(std::size_t) { return start(JsonTape::Kind::Array); }
    bool end_array() { return end(); }
    // The library's message is dropped, and a position of 0 is still reported as column 1.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        problem = fmt::format("not JSON (column {})", std::max<std::size_t>(position, 1));
        return false;
    }
};

std::optional<std::string> JsonTape::read(std::string_view line, std::size_t depth_limit) {
    // The nodes are cleared but keep their capacity, and resetting strings_used_ recycles the text
    // slots.
    nodes_.clear();
    strings_used_ = 0;
    TapeBuilder builder{*this, depth_limit, {}, {}, 0, 0, std::nullopt};
    // Must be the first store, because add() gives slot 0 to every value that is no member.
    builder.store("");  // slot 0: no key
    // Strict parsing rejects anything after the value, and comments are not accepted.
    const bool read =
        Json::sax_parse(line, &builder, nlohmann::detail::input_format_t::json, true, false);
    if (builder.problem) {
        return builder.problem;
    }
    if (!read || nodes_.empty()) {
        return std::string("not JSON (column 1)");
    }
    return std::nullopt;
}

JsonTape::Value JsonTape::root() const {
    return Value(*this, 0);
}

// Scans from the member after `after` to the end, then wraps round from the first member through
// `after` itself. With members a, b and c, find("a", b) looks at c and then a. `after` must be a
// member of this object.
std::optional<JsonTape::Value> JsonTape::Value::find(std::string_view key,
                                                     std::optional<Value> after) const {
    const std::uint32_t hash = key_hash(key);
    const auto matches = [&](const Value& member) {
        return member.node().key_hash == hash && member.key() == key;
    };
    for (auto member = after ? after->next(*this) : first(); member; member = member->next(*this)) {
        if (matches(*member)) {
            return member;
        }
    }
    if (after) {
        for (auto member = first(); member && member->index_ <= after->index_;
             member = member->next(*this)) {
            if (matches(*member)) {
                return member;
            }
        }
    }
    return std::nullopt;
}

// A container's first member is the node right after it.
std::optional<JsonTape::Value> JsonTape::Value::first() const {
    if (node().count == 0) {
        return std::nullopt;
    }
    return Value(*tape_, index_ + 1);
}

// A member's end is its next sibling's index, and reaching the container's own end means there are
// no more members.
std::optional<JsonTape::Value> JsonTape::Value::next(const Value& container) const {
    const std::uint32_t after = node().end;
    if (after >= container.node().end) {
        return std::nullopt;
    }
    return Value(*tape_, after);
}

// Rebuilds the value recursively. Object members keep their written order, and read() has already
// rejected repeated keys.
Json JsonTape::Value::tree() const {
    switch (kind()) {
        case Kind::Null:
            return nullptr;
        case Kind::Boolean:
            return boolean();
        case Kind::Unsigned:
            return whole();
        case Kind::Negative:
            return negative();
        case Kind::Fraction:
            return node().fraction;
        case Kind::String:
            return text();
        case Kind::Array: {
            Json array = Json::array();
            for (auto member = first(); member; member = member->next(*this)) {
                array.push_back(member->tree());
            }
            return array;
        }
        case Kind::Object: {
            Json object = Json::object();
            for (auto member = first(); member; member = member->next(*this)) {
                object[member->key()] = member->tree();
            }
            return object;
        }
    }
    return nullptr;
}

}  // namespace vek_triage
