// vek-triage's snapshot reader under libFuzzer: any bytes give a snapshot or an error naming a
// line of the input, never a crash, a leak or undefined behaviour; and a snapshot it accepts is
// one of the card's whole set of tiles.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "vek_triage/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto snapshot = vek_triage::parse_snapshot("fuzz.jsonl", text);
    if (snapshot) {
        // Accepted: every tile was read back, in order, and the file ended with its summary.
        if (snapshot->card.tiles.size() != 1472 || text.empty() || text.back() != '\n') {
            std::abort();
        }
        for (std::size_t i = 0; i < snapshot->card.tiles.size(); ++i) {
            if (snapshot->card.tiles[i].logical != i) {
                std::abort();
            }
        }
        return 0;
    }
    // Refused: the error names a line within the input and says what is wrong there.
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (snapshot.error().line() > lines + 1 || snapshot.error().problem().empty() ||
        snapshot.error().message().empty()) {
        std::abort();
    }
    return 0;
}
