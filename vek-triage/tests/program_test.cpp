// --program: the tile program's function names and source lines on every counter shown, from ELF
// files built from tests/programs/names.c; and every file that cannot serve refused before the
// card is touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expected_json.hpp"
#include "triage_run.hpp"
#include "vek_sim/process.hpp"

namespace vek_triage::end_to_end {
namespace {

// names.elf, linked at 0x20000: wait_for_token at 0x20000 (its loop on names.c:6 at 0x20005 to
// 0x2000d), twice at 0x20013 (names.c:12 at 0x2001a), nothing at 0x30000. Tile numbers are
// physical: 0, 1, 64 and 2 are logical 0, 90, 2 and 1.
const std::string CARD = IDLE_CARD +
                         "tile 0 context 0 pc 0x2000d\ntile 0 context 0 stuck\n"
                         "tile 1 context 0 pc 0x2001d\ntile 1 context 0 stuck\n"
                         "tile 64 context 0 pc 0x30000\ntile 64 context 0 stuck\n"
                         "tile 2 context 0 pc 0x20000\n";

// Reads in binary mode so the ELF bytes come back unaltered; if the file cannot be opened, nothing
// is inserted and the result is empty.
std::string read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The temporary stream is flushed and closed at the end of this statement, so the whole file is on
// disk before a run reads it.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every run samples program counters on the fixed CARD; the caller's options come after the
// program path.
CommandRun run_with_program(const std::string& program, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--progress", "--program", program};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return run_triage(CARD, arguments);
}

bool has_line(const std::string& text, const std::string& line) {
    // Both sides get newlines, so only a whole line matches, the first line included; a last line
    // without a trailing newline never matches.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Program, NamesAndLinesOnEveryCounterInTextAndJson) {
    const auto run = run_with_program(NAMES_ELF, {"--flagged-tiles"});
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    // The offset is the counter minus the function's start: 0x2000d minus 0x20000 gives
    // wait_for_token+0xd.
    EXPECT_TRUE(has_line(run.out,
                         "N 1 tile, outlier: not progressing at 0x0002000d wait_for_token+0xd "
                         "(names.c:6);"))
        << run.out;
    // 0x2001d minus twice's start at 0x20013 gives twice+0xa.
    EXPECT_TRUE(has_line(
        run.out, "N 1 tile, outlier: not progressing at 0x0002001d twice+0xa (names.c:12);"))
        << run.out;
    // Outside every function: the counter alone.
    EXPECT_TRUE(
        has_line(run.out, "N 1 tile, outlier: not progressing at 0x00030000; supervisor running"))
        << run.out;
    // With --flagged-tiles, the per-tile line carries the same symbol and source as the class line
    // above it.
    EXPECT_TRUE(has_line(run.out,
                         "logical 0, physical 0 (row 0, column 0): not progressing: pc=0x0002000d "
                         "wait_for_token+0xd (names.c:6) in 3 samples"))
        << run.out;
    expect_card_unchanged(run);

    const auto json = run_with_program(NAMES_ELF, {"--json"});
    // Each class object is searched as one whole string, so a fragment matches when it sits inside
    // any single object.
    const auto classes = objects_of_type(json.out, "class");
    const auto has = [&](const std::string& text) {
        return std::any_of(classes.begin(), classes.end(), [&](const std::string& object) {
            return object.find(text) != std::string::npos;
        });
    };
    // 131085 is 0x2000d in decimal; the raw and hex forms sit directly before the name and the
    // line.
    EXPECT_TRUE(has(R"("pc":131085,"pc_hex":"0x0002000d","pc_symbol":"wait_for_token+0xd",)"
                    R"("pc_source":"names.c:6")"))
        << json.out;
    // 196608 is 0x30000; with no function containing it, name and source are both null rather than
    // left out.
    EXPECT_TRUE(has(R"("pc":196608,"pc_hex":"0x00030000","pc_symbol":null,"pc_source":null)"))
        << json.out;
    // A moving supervisor's samples, each named.
    const auto tiles = objects_of_type(json.out, "tile");
    EXPECT_NE(
        tiles.at(1).find(R"("pc_samples":[131072,131076,131080],)"
                         R"("pc_samples_hex":["0x00020000","0x00020004","0x00020008"],)"
                         R"("pc_samples_at":[{"pc":131072,"pc_hex":"0x00020000",)"
                         R"("pc_symbol":"wait_for_token+0x0","pc_source":"names.c:5"},)"
                         R"({"pc":131076,"pc_hex":"0x00020004","pc_symbol":"wait_for_token+0x4",)"
                         R"("pc_source":"names.c:6"},{"pc":131080,"pc_hex":"0x00020008",)"
                         R"("pc_symbol":"wait_for_token+0x8","pc_source":"names.c:6"}],)"),
        std::string::npos)
        << tiles.at(1);
}

TEST(Program, TheMachineItWasBuiltForDoesNotMatter) {
    const TemporaryDirectory directory;
    std::string bytes = read_bytes(NAMES_ELF);
    // Guards the writes at offsets 18 and 19 below.
    ASSERT_GT(bytes.size(), 20U);
    // e_machine, at offset 18: a value no ELF library knows.
    bytes[18] = '\xef';
    bytes[19] = '\xbe';
    // The patched copy goes to a new file, so NAMES_ELF stays as built for the other tests.
    const std::string patched = directory.file("unknown-machine.elf");
    write_bytes(patched, bytes);
    const auto run = run_with_program(patched, {"--json"});
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    // The same names and lines as from the file as it was built; the run objects differ only
    // in their time and the option naming the file.
    EXPECT_EQ(expected::text_after_run_and_card(run.out),
              expected::text_after_run_and_card(run_with_program(NAMES_ELF, {"--json"}).out));
    // Checks one resolved name and line directly, so the comparison above cannot pass on two
    // outputs that both lack names.
    EXPECT_NE(run.out.find(R"("pc_symbol":"twice+0xa","pc_source":"names.c:12")"),
              std::string::npos);
}

TEST(Program, SymbolsWithoutLinesGiveNamesAlone) {
    const TemporaryDirectory directory;
    const std::string stripped = directory.file("no-lines.elf");
    // --strip-debug drops the debug sections that carry line information but keeps the symbol
    // table, so names survive without "(names.c:12)".
    const auto done =
        vek_sim::run_process({{"/usr/bin/strip", "--strip-debug", "-o", stripped, NAMES_ELF}});
    // Needs strip at /usr/bin; on failure the message is either the process's standard error or
    // the launch error.
    ASSERT_TRUE(done && done->exit_status == 0) << (done ? done->err : done.error());
    const auto run = run_with_program(stripped);
    EXPECT_EQ(run.status, FLAGGED) << run.err;
    EXPECT_TRUE(has_line(run.out,
                         "N 1 tile, outlier: not progressing at 0x0002001d twice+0xa; supervisor "
                         "running"))
        << run.out;
}

// Each case builds its bad file inside the directory it is given, so the file goes away with that
// directory.
struct BadProgram {
    const char* name;
    std::function<std::string(const TemporaryDirectory&)> make;  // gives the path
    std::string message;  // the report's first line, after "Error: read the tile program PATH: "
};

TEST(Program, AFileThatCannotServeIsRefusedBeforeTheCardIsTouched) {
    const std::string elf = read_bytes(NAMES_ELF);
    const auto file_of = [](const TemporaryDirectory& directory, const char* name,
                            const std::string& bytes) {
        const std::string path = directory.file(name);
        write_bytes(path, bytes);
        return path;
    };
    const BadProgram cases[] = {
        {"missing", [](const TemporaryDirectory& d) { return d.file("missing.elf"); },
         "cannot open it"},
        {"unreadable: a directory", [](const TemporaryDirectory& d) { return d.file(""); },
         "cannot read it"},
        {"empty", [&](const TemporaryDirectory& d) { return file_of(d, "empty", ""); },
         "not an ELF file"},
        {"text", [&](const TemporaryDirectory& d) { return file_of(d, "text", "hello\n"); },
         "not an ELF file"},
        {"truncated in its header",
         [&](const TemporaryDirectory& d) { return file_of(d, "short.elf", elf.substr(0, 40)); },
         "truncated or corrupt ELF header"},
        {"truncated before its section headers",
         [&](const TemporaryDirectory& d) {
             // Half the file: section headers lying in its second half end past the shortened end,
             // as the expected message says.
             return file_of(d, "truncated.elf", elf.substr(0, elf.size() / 2));
         },
         "truncated: its section headers end past its end"},
        {"section headers pointing far past its end",
         [&](const TemporaryDirectory& d) {
             std::string bytes = elf;
             // Puts 0x7f into bits 40–47 of e_shoff, the eight-byte field at 0x28, so the section
             // headers' offset lies far past the file's end.
             bytes[0x28 + 5] = '\x7f';  // e_shoff's high bytes
             return file_of(d, "corrupt.elf", bytes);
         },
         "truncated: its section headers end past its end"},
        {"a section past its end",
         [&](const TemporaryDirectory& d) {
             std::string bytes = elf;
             // The first section header after the null one: its sh_offset's high bytes.
             const std::size_t shoff = static_cast<unsigned char>(bytes[0x28]) |
                                       static_cast<unsigned char>(bytes[0x29]) << 8 |
                                       static_cast<unsigned char>(bytes[0x2a]) << 16;
             // ELF64 section headers are 64 bytes each, so shoff + 64 is entry 1. Its sh_offset
             // sits at 0x18 within the entry, and byte 4 of that field sets bits 32–39 to 0x10,
             // moving the section beyond 64 GiB.
             bytes[shoff + 64 + 0x18 + 4] = '\x10';
             return file_of(d, "section.elf", bytes);
         },
         "truncated: section 1 ends past its end"},
        {"neither symbols nor lines",
         [&](const TemporaryDirectory& d) {
             const std::string path = d.file("stripped.elf");
             const auto done =
                 vek_sim::run_process({{"/usr/bin/strip", "--strip-all", "-o", path, NAMES_ELF}});
             // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot return from a lambda
             // that returns a string.
             EXPECT_TRUE(done && done->exit_status == 0);
             return path;
         },
         "it has neither function symbols nor line information"},
    };
    // Each case gets its own directory, so no file from one case lingers into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryDirectory directory;
        const std::string path = c.make(directory);
        // The SVG path lets the test check afterwards that a refusal leaves no map behind.
        const auto run = run_with_program(path, {"--svg", directory.file("map.svg")});
        EXPECT_EQ(run.status, FAILED);
        EXPECT_EQ(run.out, "");
        // Only the start of the message is fixed; any detail after it is free.
        EXPECT_TRUE(run.err.starts_with("Error: read the tile program " + path + ": " + c.message))
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(directory.file("map.svg")));
        // Zero driver calls and zero accesses show that the program was checked before the device
        // was used at all.
        ASSERT_TRUE(run.card);
        EXPECT_EQ(run.card->counters().driver_calls, 0U);
        EXPECT_EQ(run.card->counters().accesses, 0U);
    }
}

}  // namespace
}  // namespace vek_triage::end_to_end
