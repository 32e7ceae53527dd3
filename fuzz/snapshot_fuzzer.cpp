// Fuzzes vek-triage's snapshot reader: the input is a file given to --from. Any bytes give a
// snapshot or an error naming a line of the input; nothing may crash, read out of bounds or leak
// (any sanitizer report stops the fuzzer). A snapshot it accepts holds every tile of each card
// read, in order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vek_triage/snapshot.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto snapshot = vek_triage::parse_snapshot("fuzz.jsonl", text);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (!snapshot) {
        if (snapshot.error().line() > lines + 1 || snapshot.error().problem().empty()) {
            fail("a refusal without a line of the input or a reason");
        }
        return 0;
    }
    if (text.empty() || text.back() != '\n' || snapshot->cards.empty() ||
        snapshot->cards.size() > vek_triage::SNAPSHOT_CARD_LIMIT) {
        fail("accepted what is no whole snapshot");
    }
    for (const auto& card : snapshot->cards) {
        if (!card.reading) {
            continue;
        }
        if (card.reading->tiles.size() != 1472 || card.reading->device != card.device) {
            fail("accepted a card without its every tile");
        }
        for (std::size_t i = 0; i < card.reading->tiles.size(); ++i) {
            const auto& tile = card.reading->tiles[i];
            if (tile.logical != i || card.reading->samples_of(tile).size() != tile.samples_taken) {
                fail("accepted tiles out of order");
            }
        }
    }
    return 0;
}
