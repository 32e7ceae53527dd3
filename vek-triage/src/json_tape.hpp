#pragma once

// One line of JSON read into a flat list of its values in document order, each container
// followed by its members, for reading a snapshot without a tree of allocations: the list and
// its texts are reused from line to line, so a file's lines allocate only while they grow. The
// lexing and the syntax checks are nlohmann-json's, through its SAX interface.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.hpp"

namespace vek_triage {

class JsonTape {
  public:
    enum class Kind : std::uint8_t {
        Null,
        Boolean,
        Unsigned,  // a whole number from 0 on
        Negative,  // a whole number below 0 (or "-0")
        Fraction,
        String,
        Array,
        Object,
    };

    class Value;

    // Reads `line`. The problem when it is not JSON (with the column), nests containers deeper
    // than `depth_limit`, or holds a key twice in one object (which a tree would keep once,
    // silently); reading stops at the first.
    [[nodiscard]] std::optional<std::string> read(std::string_view line, std::size_t depth_limit);

    // The line's value; only after a read without a problem.
    [[nodiscard]] Value root() const;

  private:
    struct Node {
        Kind kind = Kind::Null;
        std::uint32_t key = 0;  // its key's slot in strings_, for an object's member; else 0
        std::uint32_t key_hash = 0;
        std::uint32_t text = 0;  // its text's slot, for a string
        std::uint64_t bits = 0;  // a boolean, a whole number (a negative one as two's complement)
        double fraction = 0;
        std::uint32_t end = 0;    // the index after its last member (after itself for a leaf)
        std::uint32_t count = 0;  // its members
    };
    friend class Value;
    friend struct TapeBuilder;

    std::vector<Node> nodes_;
    // Text slots, reused: slot 0 is the empty key of values that are no member.
    std::vector<std::string> strings_;
    std::size_t strings_used_ = 0;
};

// A value of a read line, valid until the next read.
class JsonTape::Value {
  public:
    Value(const JsonTape& tape, std::uint32_t index) : tape_(&tape), index_(index) {}

    [[nodiscard]] Kind kind() const noexcept { return node().kind; }
    [[nodiscard]] bool is(Kind kind) const noexcept { return node().kind == kind; }
    [[nodiscard]] bool boolean() const noexcept { return node().bits != 0; }
    [[nodiscard]] std::uint64_t whole() const noexcept { return node().bits; }
    [[nodiscard]] std::int64_t negative() const noexcept {
        return static_cast<std::int64_t>(node().bits);
    }
    [[nodiscard]] const std::string& text() const noexcept { return tape_->strings_[node().text]; }
    // The members of an array or object.
    [[nodiscard]] std::size_t size() const noexcept { return node().count; }
    // An object's member named `key`; the search starts after `after` (one of its members), as
    // a reader asks for members mostly in the order they were written.
    [[nodiscard]] std::optional<Value> find(std::string_view key,
                                            std::optional<Value> after = std::nullopt) const;
    // The key of an object's member.
    [[nodiscard]] const std::string& key() const noexcept { return tape_->strings_[node().key]; }

    // The members in order: for (auto m = v.first(); m; m = m->next(v)) ...
    [[nodiscard]] std::optional<Value> first() const;
    [[nodiscard]] std::optional<Value> next(const Value& container) const;

    // As a tree, for what is kept as JSON text (a run's options).
    [[nodiscard]] Json tree() const;

  private:
    [[nodiscard]] const Node& node() const noexcept { return tape_->nodes_[index_]; }

    const JsonTape* tape_;
    std::uint32_t index_;
};

// A key's hash, to compare keys by it first.
[[nodiscard]] std::uint32_t key_hash(std::string_view key) noexcept;

}  // namespace vek_triage
