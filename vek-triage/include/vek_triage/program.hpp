#pragma once

// The tile program's own names for program counters: the function a counter lies in, and the
// source line it came from, read from the program's ELF file (its symbol table and DWARF line
// table) with elfutils. The machine the ELF was built for does not matter.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vek_error/os_error.hpp"
#include "vek_error/error.hpp"

namespace vek_triage {

// The program file could not be used; nothing of the card was read.
class ProgramError final : public vek_error::Error {
  public:
    ProgramError(std::string path, std::string reason, std::optional<vek_error::OsError> cause = {})
        : path_(std::move(path)), reason_(std::move(reason)), cause_(cause) {}

    // "read the tile program prog.elf: not an ELF file"
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override {
        return cause_ ? &*cause_ : nullptr;
    }
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

  private:
    std::string path_;
    std::string reason_;
    std::optional<vek_error::OsError> cause_;
};

// Where a program counter lies in the program.
struct CodeLocation {
    std::optional<std::string> function;  // the function symbol that holds the counter
    std::uint64_t offset = 0;              // from the function's start
    std::optional<std::string> file;       // the source file of its line, as the compiler named it
    std::uint32_t line = 0;

    // "barrier_wait+0x20" ("+0x0" at its start), or nothing outside every function.
    [[nodiscard]] std::optional<std::string> symbol() const;
    // "barrier.c:31" (the file's last component), or nothing without line information.
    [[nodiscard]] std::optional<std::string> source() const;
    // Both, as text shows them: "wait_at_barrier+0x20 (barrier.c:31)"; empty when neither.
    [[nodiscard]] std::string text() const;
};

class Program {
  public:
    // Reads the file at `path` whole; every fault of the file is an error that names it.
    [[nodiscard]] static std::expected<Program, ProgramError> load(const std::string& path);
    // The same from the file's bytes, which the program keeps.
    [[nodiscard]] static std::expected<Program, ProgramError> from_bytes(std::string path,
                                                                         std::vector<char> bytes);

    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;
    ~Program();

    [[nodiscard]] CodeLocation locate(std::uint64_t pc) const;
    [[nodiscard]] std::size_t function_count() const noexcept;

  private:
    struct State;
    explicit Program(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vek_triage
