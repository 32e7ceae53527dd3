#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vek_error/error.hpp"
#include "vek_error/os_error.hpp"
#include "vek_error/variant_kinds.hpp"
#include "vek_package/package_error.hpp"

namespace vek_driver {

// An ELF reader's error: a fixed message text.
class ElfError final : public vek_error::Error {
  public:
    explicit ElfError(std::string_view text) noexcept : text_(text) {}

    [[nodiscard]] std::string_view text() const noexcept { return text_; }
    [[nodiscard]] std::string message() const override { return std::string(text_); }
    [[nodiscard]] std::string debug() const override;
    [[nodiscard]] const vek_error::Error* cause() const override { return nullptr; }

    friend bool operator==(const ElfError& a, const ElfError& b) { return a.text_ == b.text_; }

  private:
    std::string_view text_;
};

// Every failure of the driver library. Inside the library an error travels outward unchanged.
// The Package and Elf kinds belong to the specified error vocabulary and its renderings; no path
// of these commands builds them today, and they stay.
class DriverError final : public vek_error::Error {
  public:
    enum class Kind { Io, Invalid, Timeout, Package, Elf };

    // One struct per kind, each naming its kind; Variant holds them in the order of Kind.
    struct Io {
        static constexpr Kind KIND = Kind::Io;
        std::string_view operation;  // a literal naming the failed step
        vek_error::OsError source;
        friend bool operator==(const Io&, const Io&) = default;
    };
    struct Invalid {
        static constexpr Kind KIND = Kind::Invalid;
        std::string text;
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };
    struct Timeout {
        static constexpr Kind KIND = Kind::Timeout;
        std::string text;
        friend bool operator==(const Timeout&, const Timeout&) = default;
    };
    struct Package {
        static constexpr Kind KIND = Kind::Package;
        vek_package::PackageError error;
        friend bool operator==(const Package&, const Package&) = default;
    };
    struct Elf {
        static constexpr Kind KIND = Kind::Elf;
        ElfError error;
        friend bool operator==(const Elf&, const Elf&) = default;
    };
    using Variant = std::variant<Io, Invalid, Timeout, Package, Elf>;
    static_assert(vek_error::alternatives_follow_kinds<Kind, Variant>());

    [[nodiscard]] static DriverError io(std::string_view operation, vek_error::OsError source) {
        return DriverError(Io{operation, source});
    }
    [[nodiscard]] static DriverError invalid(std::string text) {
        return DriverError(Invalid{std::move(text)});
    }
    [[nodiscard]] static DriverError timeout(std::string text) {
        return DriverError(Timeout{std::move(text)});
    }
    [[nodiscard]] static DriverError package(vek_package::PackageError error) {
        return DriverError(Package{std::move(error)});
    }
    [[nodiscard]] static DriverError elf(ElfError error) { return DriverError(Elf{error}); }

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(variant_.index()); }
    [[nodiscard]] const Variant& variant() const noexcept { return variant_; }

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    // The carried error; none for Invalid and Timeout.
    [[nodiscard]] const vek_error::Error* cause() const override;

    friend bool operator==(const DriverError& a, const DriverError& b) {
        return a.variant_ == b.variant_;
    }

  private:
    explicit DriverError(Variant variant) : variant_(std::move(variant)) {}

    Variant variant_;
};

// DriverError::Io for `operation` with the calling thread's current errno. Call it right after
// the system call that failed, before anything else can change errno.
[[nodiscard]] DriverError io_error(std::string_view operation);

}  // namespace vek_driver
