// Loads a tile program's ELF file and names every counter read from standard input (hexadecimal,
// one or more a line), as vek-triage --program does for the counters of a card: one line each,
// "0x0002c4a0 barrier_wait+0x20 barrier.c:7" ("??" for what the program does not name). For the
// benchmark beside eu-addr2line -f on the same counters.
//   vek_program_names ELF < counters

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "vek_triage/program.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vek_program_names ELF < counters\n", stderr);
        return 2;
    }
    auto program = vek_triage::Program::load(argv[1]);
    if (!program) {
        fmt::print(stderr, "{}\n", program.error().message());
        return 1;
    }
    std::string out;
    std::string word;
    while (std::cin >> word) {
        const std::uint64_t pc = std::stoull(word, nullptr, 16);
        const auto location = program->locate(pc);
        fmt::format_to(std::back_inserter(out), "{:#010x} {} {}\n", pc,
                       location.symbol().value_or("??"), location.source().value_or("??:0"));
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
