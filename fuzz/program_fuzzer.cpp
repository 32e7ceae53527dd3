// Fuzzes the reading of a tile program's ELF file: the input is the file's bytes. A file that
// loads is asked for the counters at the starts of its first words' values and around them, as
// vek-triage asks for the counters of a card. A refused file must say why; nothing may crash,
// read out of bounds or leak (any sanitizer report stops the fuzzer).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vek_triage/program.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> bytes(data, data + size);
    auto program = vek_triage::Program::from_bytes("fuzz.elf", std::move(bytes));
    if (!program) {
        if (program.error().reason().empty()) {
            std::fprintf(stderr, "a refused program without a reason\n");
            std::abort();
        }
        return 0;
    }
    // Counters taken from the input itself, so that the fuzzer reaches the functions and lines
    // it made up, and a few about the addresses programs are linked at.
    std::vector<std::uint64_t> counters = {0, 0x20000, 0x2c4a0, 0x400000, ~std::uint64_t{0}};
    for (std::size_t at = 0; at + 8 <= size && counters.size() < 64; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, sizeof word);
        counters.push_back(word);
        counters.push_back(word + 1);
    }
    for (const std::uint64_t pc : counters) {
        const auto location = program->locate(pc);
        const std::string text = location.text();
        if (location.function && text.find('+') == std::string::npos) {
            std::fprintf(stderr, "a named counter without its offset: %s\n", text.c_str());
            std::abort();
        }
    }
    return 0;
}
