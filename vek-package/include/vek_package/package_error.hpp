#pragma once

#include <string>
#include <utility>
#include <variant>

#include "vek_error/error.hpp"
#include "vek_error/variant_kinds.hpp"
#include "vek_package/capnp_error.hpp"
#include "vek_package/io_error.hpp"
#include "vek_package/not_in_schema.hpp"
#include "vek_package/utf8_error.hpp"

namespace vek_package {

// Every failure of reading an application package. Part of the system's specified error
// vocabulary and its renderings: kept, with the error types it carries, although no path of
// these commands reads a package today.
class PackageError final : public vek_error::Error {
  public:
    enum class Kind { Capnp, Io, Utf8, SchemaEnum, Invalid };

    // One struct per kind, each naming its kind; Variant holds them in the order of Kind.
    struct Capnp {
        static constexpr Kind KIND = Kind::Capnp;
        CapnpError error;
        friend bool operator==(const Capnp&, const Capnp&) = default;
    };
    struct Io {
        static constexpr Kind KIND = Kind::Io;
        IoError error;
        friend bool operator==(const Io&, const Io&) = default;
    };
    struct Utf8 {
        static constexpr Kind KIND = Kind::Utf8;
        Utf8Error error;
        friend bool operator==(const Utf8&, const Utf8&) = default;
    };
    struct SchemaEnum {
        static constexpr Kind KIND = Kind::SchemaEnum;
        NotInSchema error;
        friend bool operator==(const SchemaEnum&, const SchemaEnum&) = default;
    };
    struct Invalid {
        static constexpr Kind KIND = Kind::Invalid;
        std::string text;
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };
    using Variant = std::variant<Capnp, Io, Utf8, SchemaEnum, Invalid>;
    static_assert(vek_error::alternatives_follow_kinds<Kind, Variant>());

    [[nodiscard]] static PackageError capnp(CapnpError error) {
        return PackageError(Capnp{std::move(error)});
    }
    [[nodiscard]] static PackageError io(IoError error) {
        return PackageError(Io{std::move(error)});
    }
    [[nodiscard]] static PackageError utf8(Utf8Error error) {
        return PackageError(Utf8{std::move(error)});
    }
    [[nodiscard]] static PackageError schema_enum(NotInSchema error) {
        return PackageError(SchemaEnum{error});
    }
    [[nodiscard]] static PackageError invalid(std::string text) {
        return PackageError(Invalid{std::move(text)});
    }

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(variant_.index()); }
    [[nodiscard]] const Variant& variant() const noexcept { return variant_; }

    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
    // The carried error; none for Invalid.
    [[nodiscard]] const vek_error::Error* cause() const override;

    friend bool operator==(const PackageError& a, const PackageError& b) {
        return a.variant_ == b.variant_;
    }

  private:
    explicit PackageError(Variant variant) : variant_(std::move(variant)) {}

    Variant variant_;
};

}  // namespace vek_package
