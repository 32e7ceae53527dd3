/*
 * Loads an ELF file into memory, collects its named, defined function symbols in address order,
 * and keeps a DWARF handle only when a compilation unit has a non-empty line table. load reads the
 * whole file and passes the bytes to from_bytes. from_bytes checks the header and every section
 * against the file size before it reads symbols. State owns the byte buffer together with the
 * libelf and libdw handles that read it. locate turns a program counter into a function and offset
 * by binary search, and into a file and line through DWARF; CodeLocation formats either or both.
 */
#include "vek_triage/program.hpp"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "vek_error/shown_text.hpp"

namespace vek_triage {

namespace {

// One function symbol covering [start, start + size); size may be zero.
struct Function {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string name;
};

// Deleters that let unique_ptr end libelf and libdw handles when State is destroyed.
struct ElfClose {
    void operator()(Elf* elf) const noexcept { elf_end(elf); }
};
struct DwarfClose {
    void operator()(Dwarf* dwarf) const noexcept { dwarf_end(dwarf); }
};

// Text of libelf's most recent error, added to failure reasons.
std::string elf_reason() { return elf_errmsg(-1); }

}  // namespace

// Members are destroyed in reverse order of declaration, so the Dwarf handle ends before the Elf
// handle, and the Elf handle ends before the buffer it reads from.
struct Program::State {
    std::vector<char> bytes;  // what elf reads; kept while it lives
    std::unique_ptr<Elf, ElfClose> elf;
    std::unique_ptr<Dwarf, DwarfClose> dwarf;  // null without DWARF
    // Symbols that share a start address are ordered with the larger size first; locate depends on
    // this.
    std::vector<Function> functions;           // by start address
};

std::string ProgramError::message() const {
    return fmt::format("read the tile program {}: {}", vek_error::shown_text(path_), reason_);
}

std::string ProgramError::debug() const {
    return fmt::format("Program {{ path: {}, reason: {}, source: {} }}", vek_error::quoted(path_),
                       vek_error::quoted(reason_), cause_ ? cause_->debug() : "None");
}

// Name plus hexadecimal offset: function "draw" at offset 28 gives "draw+0x1c"; none without a
// function.
std::optional<std::string> CodeLocation::symbol() const {
    if (!function) {
        return std::nullopt;
    }
    return fmt::format("{}+{:#x}", *function, offset);
}

std::optional<std::string> CodeLocation::source() const {
    if (!file) {
        return std::nullopt;
    }
    const std::size_t slash = file->rfind('/');
    return fmt::format("{}:{}", slash == std::string::npos ? *file : file->substr(slash + 1),
                       line);
}

// Both parts give "draw+0x1c (tile.c:42)", only a place gives "(tile.c:42)", and neither gives an
// empty string.
std::string CodeLocation::text() const {
    const auto name = symbol();
    const auto place = source();
    if (name && place) {
        return fmt::format("{} ({})", *name, *place);
    }
    return name ? *name : place ? "(" + *place + ")" : std::string();
}

// Defined here, after State is complete, because unique_ptr<State> needs the full type to move and
// destroy it.
Program::Program(std::unique_ptr<State> state) : state_(std::move(state)) {}
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;
Program::~Program() = default;

// Reads the file in 64 KiB chunks until read returns 0, retrying reads that EINTR interrupted; the
// descriptor is closed on every path after a successful open.
std::expected<Program, ProgramError> Program::load(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(ProgramError(path, "cannot open it", vek_error::OsError::last()));
    }
    std::vector<char> bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // The OS error is captured before close, because close may change errno.
            const auto error = vek_error::OsError::last();
            ::close(fd);
            return std::unexpected(ProgramError(path, "cannot read it", error));
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return from_bytes(path, std::move(bytes));
}

// Every failure is a ProgramError carrying the path; a Program is returned only when symbols or
// line information were found.
std::expected<Program, ProgramError> Program::from_bytes(std::string path,
                                                         std::vector<char> bytes) {
    const auto fail = [&path](std::string reason) {
        return std::unexpected(ProgramError(path, std::move(reason)));
    };
    // A function-local static, so elf_version runs once and every later call reuses its result.
    static const bool initialised = elf_version(EV_CURRENT) != EV_NONE;
    if (!initialised) {
        return fail("the ELF library cannot be used");
    }
    auto state = std::make_unique<State>();
    state->bytes = std::move(bytes);
    const std::size_t file_size = state->bytes.size();
    // elf_memory parses the buffer in place, which is why the bytes move into State first and stay
    // there.
    state->elf.reset(elf_memory(state->bytes.data(), file_size));
    if (!state->elf || elf_kind(state->elf.get()) != ELF_K_ELF) {
        // The magic number says what the file meant to be.
        const bool magic = file_size >= SELFMAG &&
                           std::memcmp(state->bytes.data(), ELFMAG, SELFMAG) == 0;
        // Files that start with the ELF magic but fail to parse are reported as corrupt; any other
        // input is reported as not ELF.
        return fail(magic ? fmt::format("truncated or corrupt ELF header: {}", elf_reason())
                          : std::string("not an ELF file"));
    }
    Elf* elf = state->elf.get();
    GElf_Ehdr header;
    if (gelf_getehdr(elf, &header) == nullptr) {
        return fail(fmt::format("truncated or corrupt ELF header: {}", elf_reason()));
    }
    // An e_shoff of 0 means there is no section header table. The check subtracts only after
    // e_shoff ≤ file_size holds, and the product is 64-bit, so nothing can wrap. Example: a
    // 1000-byte file with e_shoff 900 and 3 entries of 64 bytes needs 192 bytes but only 100
    // remain, so loading fails.
    if (header.e_shoff != 0 &&
        (header.e_shoff > file_size ||
         std::uint64_t{header.e_shnum} * header.e_shentsize > file_size - header.e_shoff)) {
        return fail(fmt::format("truncated: its section headers end past its end ({} bytes)",
                                file_size));
    }
    std::size_t sections = 0;
    std::size_t names = 0;
    // Both the section count and the string-table index must be readable; otherwise the file
    // counts as corrupt.
    if (elf_getshdrnum(elf, &sections) != 0 || elf_getshdrstrndx(elf, &names) != 0) {
        return fail(fmt::format("corrupt ELF: {}", elf_reason()));
    }

    // The function symbols; the full symbol table, else the dynamic one.
    Elf_Scn* symbols = nullptr;
    // A zeroed header has type SHT_NULL, so a first SHT_DYNSYM can be taken.
    GElf_Shdr symbols_header{};
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr section_header;
        if (gelf_getshdr(section, &section_header) == nullptr) {
            return fail(fmt::format("corrupt ELF section header: {}", elf_reason()));
        }
        // SHT_NOBITS sections such as .bss take up no bytes in the file, so only other sections
        // are bounds-checked, in the same overflow-free form as above.
        if (section_header.sh_type != SHT_NOBITS &&
            (section_header.sh_offset > file_size ||
             section_header.sh_size > file_size - section_header.sh_offset)) {
            return fail(fmt::format("truncated: section {} ends past its end ({} bytes)",
                                    elf_ndxscn(section), file_size));
        }
        // An SHT_SYMTAB always replaces the current choice. An SHT_DYNSYM is taken only while no
        // SHT_SYMTAB has been chosen, so the full table wins whatever the section order.
        if (section_header.sh_type == SHT_SYMTAB ||
            (section_header.sh_type == SHT_DYNSYM && symbols_header.sh_type != SHT_SYMTAB)) {
            symbols = section;
            symbols_header = section_header;
        }
    }
    // A zero entry size would divide by zero, so such a table is skipped.
    if (symbols != nullptr && symbols_header.sh_entsize != 0) {
        Elf_Data* data = elf_getdata(symbols, nullptr);
        if (data == nullptr) {
            return fail(fmt::format("corrupt symbol table: {}", elf_reason()));
        }
        const std::size_t count = symbols_header.sh_size / symbols_header.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) {
                return fail(fmt::format("corrupt symbol table: {}", elf_reason()));
            }
            // Keeps only function symbols defined in some section; undefined imports are skipped.
            if (GELF_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF) {
                continue;
            }
            // Names come from the string table that the symbol section's sh_link names; null or
            // empty names are skipped.
            const char* name = elf_strptr(elf, symbols_header.sh_link, symbol.st_name);
            if (name == nullptr || *name == '\0') {
                continue;
            }
            state->functions.push_back(Function{symbol.st_value, symbol.st_size, name});
        }
    }
    // Ascending start, and for equal starts the larger size first, so a step back from an upper
    // bound finds the smallest symbol at that start first.
    std::sort(state->functions.begin(), state->functions.end(),
              [](const Function& a, const Function& b) {
                  return a.start != b.start ? a.start < b.start : a.size > b.size;
              });

    // The line table, when there is DWARF. Units are read as counters ask for them.
    state->dwarf.reset(dwarf_begin_elf(elf, DWARF_C_READ, nullptr));
    // dwarf_begin_elf returns null when the file has no DWARF, which leaves lines false.
    bool lines = false;
    if (state->dwarf) {
        Dwarf_Off offset = 0;
        Dwarf_Off next = 0;
        std::size_t header_size = 0;
        // Walks the compilation units until one has a non-empty line table. offset + header_size
        // is the offset of that unit's DIE.
        while (!lines && dwarf_nextcu(state->dwarf.get(), offset, &next, &header_size, nullptr,
                                      nullptr, nullptr) == 0) {
            Dwarf_Die unit;
            Dwarf_Lines* table = nullptr;
            std::size_t count = 0;
            if (dwarf_offdie(state->dwarf.get(), offset + header_size, &unit) != nullptr &&
                dwarf_getsrclines(&unit, &table, &count) == 0 && count > 0) {
                lines = true;
            }
            offset = next;
        }
        // The handle is dropped when no unit has lines, so locate does not consult DWARF.
        if (!lines) {
            state->dwarf.reset();
        }
    }
    // A file with neither source of names cannot annotate anything, so it is rejected.
    if (state->functions.empty() && !lines) {
        return fail("it has neither function symbols nor line information");
    }
    return Program(std::move(state));
}

std::size_t Program::function_count() const noexcept { return state_->functions.size(); }

// Fields stay empty for whatever cannot be found, so the result may carry a function, a line, both
// or neither.
CodeLocation Program::locate(std::uint64_t pc) const {
    CodeLocation location;
    const auto& functions = state_->functions;
    // The last function starting at or before the counter; a zero-sized symbol holds only its
    // own address.
    auto after = std::upper_bound(functions.begin(), functions.end(), pc,
                                  [](std::uint64_t value, const Function& function) {
                                      return value < function.start;
                                  });
    // upper_bound returns the first function starting after pc, so each step back reaches a start
    // at or before pc and the subtraction below cannot wrap.
    while (after != functions.begin()) {
        const Function& function = *--after;
        // Size 0 is treated as 1. Example: symbols at 0x1000 with sizes 0x100 and 0x10, and pc
        // 0x1050: the 0x10 one fails (0x50 ≥ 0x10), its neighbour shares the start, and the 0x100
        // one matches with offset 0x50.
        if (pc - function.start < std::max<std::uint64_t>(function.size, 1)) {
            location.function = function.name;
            location.offset = pc - function.start;
            break;
        }
        // An earlier, longer function may still hold the counter only if it starts at the
        // same place as this one; functions do not nest otherwise.
        if (after == functions.begin() || std::prev(after)->start != function.start) {
            break;
        }
    }
    // dwarf_addrdie finds the unit covering pc, and dwarf_getsrc_die finds that unit's line row
    // for it. The row is used only when it has a file and a positive line number.
    if (state_->dwarf) {
        Dwarf_Die unit;
        if (dwarf_addrdie(state_->dwarf.get(), pc, &unit) != nullptr) {
            if (Dwarf_Line* line = dwarf_getsrc_die(&unit, pc)) {
                int number = 0;
                const char* file = dwarf_linesrc(line, nullptr, nullptr);
                if (file != nullptr && dwarf_lineno(line, &number) == 0 && number > 0) {
                    location.file = file;
                    location.line = static_cast<std::uint32_t>(number);
                }
            }
        }
    }
    return location;
}

}  // namespace vek_triage
