/*
 * Checks DriverError's three renderings for each of its variants: the user message, a debug form
 * that nests the fields of any wrapped error, and the cause reached through cause(). Each variant
 * is built through its own factory, and Io wraps a vek_error::OsError whose text comes from
 * strerror, so expected strings are assembled with os_text rather than written out. Further tests
 * read the variant back through kind() and std::get_if, compare errors for equality, move an error
 * with its cause, check io_error's capture of errno and check OsError's kind names.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vek_driver/driver_error.hpp"
#include "vek_package/package_error.hpp"

namespace vek_driver {
namespace {

// Expected OS text is taken from the C library at run time, so the tests accept whatever wording
// strerror gives on the host.
std::string os_text(int code) {
    return std::string(std::strerror(code));
}

// One row of the rendering table. cause_message is compared with cause()->message() for every row
// except Io, whose cause is checked on its own.
struct ErrorCase {
    const char* name;
    DriverError error;
    std::string message;
    std::string debug;
    const char* cause_message;  // null when the error has no cause
};

TEST(DriverError, RendersEveryVariantWithItsCause) {
    const ErrorCase cases[] = {
        {"invalid", DriverError::invalid("NUL in path"), "invalid device data: NUL in path",
         R"(Invalid("NUL in path"))", nullptr},
        {"timeout", DriverError::timeout("TDI instruction"), "device timeout: TDI instruction",
         R"(Timeout("TDI instruction"))", nullptr},
        {"io", DriverError::io("attach VEK", vek_error::OsError(ENOTTY)),
         "attach VEK: " + os_text(ENOTTY) + " (os error 25)",
         "Io { operation: \"attach VEK\", source: Os { code: 25, kind: Uncategorized, message: \"" +
             os_text(ENOTTY) + "\" } }",
         nullptr},
        {"package", DriverError::package(vek_package::PackageError::invalid("bad \"x\"")),
         "package error: invalid package: bad \"x\"", R"(Package(Invalid("bad \"x\"")))",
         "invalid package: bad \"x\""},
        {"schema",
         DriverError::package(vek_package::PackageError::schema_enum(vek_package::NotInSchema(7))),
         "package error: unknown schema enum value: Enum value or union discriminant 7 was not "
         "present in the schema.",
         "Package(SchemaEnum(NotInSchema(7)))",
         "unknown schema enum value: Enum value or union discriminant 7 was not present in the "
         "schema."},
        {"elf", DriverError::elf(ElfError("bad magic")), "ELF error: bad magic",
         R"(Elf(ElfError("bad magic")))", "bad magic"},
    };
    for (const auto& c : cases) {
        // Names the row in any failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.debug(), c.debug);
        const vek_error::Error* cause = c.error.cause();
        // The Io row has a null cause_message, yet its cause is the wrapped OsError, so it is
        // checked apart: the cause renders with the code suffix and has no cause of its own, which
        // ends the chain.
        if (c.error.kind() == DriverError::Kind::Io) {
            ASSERT_NE(cause, nullptr);
            EXPECT_EQ(cause->message(), os_text(ENOTTY) + " (os error 25)");
            EXPECT_EQ(cause->cause(), nullptr);
        } else if (c.cause_message == nullptr) {
            // Invalid and Timeout carry only text, so they must report no cause.
            EXPECT_EQ(cause, nullptr);
        } else {
            ASSERT_NE(cause, nullptr);
            EXPECT_EQ(cause->message(), c.cause_message);
        }
    }
}

TEST(DriverError, KindNamesTheVariantAndItsFieldsCanBeRead) {
    const auto error = DriverError::io("open VEK device", vek_error::OsError(ENOENT));
    EXPECT_EQ(error.kind(), DriverError::Kind::Io);
    const auto* io = std::get_if<DriverError::Io>(&error.variant());
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->operation, "open VEK device");
    // source keeps the raw errno value, here ENOENT.
    EXPECT_EQ(io->source.code(), ENOENT);
    // get_if for an alternative that is not held gives null, so only the active alternative can be
    // read.
    EXPECT_EQ(std::get_if<DriverError::Invalid>(&error.variant()), nullptr);
    EXPECT_EQ(DriverError::timeout("x").kind(), DriverError::Kind::Timeout);
}

// Two Io errors are equal only when both the operation text and the OS code match, and variants
// with the same text but a different kind differ.
TEST(DriverError, EqualityComparesKindAndContents) {
    EXPECT_EQ(DriverError::io("attach VEK", vek_error::OsError(EIO)),
              DriverError::io("attach VEK", vek_error::OsError(EIO)));
    EXPECT_NE(DriverError::io("attach VEK", vek_error::OsError(EIO)),
              DriverError::io("attach VEK", vek_error::OsError(ENOTTY)));
    EXPECT_NE(DriverError::io("attach VEK", vek_error::OsError(EIO)),
              DriverError::io("set VEK ID", vek_error::OsError(EIO)));
    EXPECT_NE(DriverError::invalid("x"), DriverError::timeout("x"));
    EXPECT_NE(DriverError::elf(ElfError("a")), DriverError::elf(ElfError("b")));
    EXPECT_NE(DriverError::package(vek_package::PackageError::invalid("a")),
              DriverError::package(vek_package::PackageError::invalid("b")));
}

TEST(DriverError, CauseStaysWithTheErrorWhenItIsMoved) {
    auto original = DriverError::io("set VEK ID", vek_error::OsError(EIO));
    // The cause is read only through the moved-to error, which must still yield the OsError with
    // code 5.
    const DriverError moved = std::move(original);
    ASSERT_NE(moved.cause(), nullptr);
    EXPECT_EQ(moved.cause()->message(), os_text(EIO) + " (os error 5)");
}

TEST(IoError, TakesTheCallingThreadsErrnoAtTheMomentItIsBuilt) {
    // errno is set just before the call and cleared right after it; the expected text still names
    // EACCES, so io_error reads errno while it builds the error and not when it is rendered.
    errno = EACCES;
    const DriverError error = io_error("open VEK device");
    errno = 0;
    EXPECT_EQ(error.message(), "open VEK device: " + os_text(EACCES) + " (os error 13)");
    EXPECT_EQ(error.debug(),
              "Io { operation: \"open VEK device\", source: Os { code: 13, kind: "
              "PermissionDenied, message: \"" +
                  os_text(EACCES) + "\" } }");
}

TEST(OsError, NamesTheKindOfCommonCodes) {
    // ENOTTY has no named kind and falls to Uncategorized; EACCES and EPERM both map to
    // PermissionDenied.
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "NotFound"},      {EACCES, "PermissionDenied"}, {EPERM, "PermissionDenied"},
        {EISDIR, "IsADirectory"},  {EINVAL, "InvalidInput"},     {EPIPE, "BrokenPipe"},
        {ENOTTY, "Uncategorized"},
    };
    for (const auto& [code, kind] : cases) {
        // Streaming the code prints the errno value beside any mismatch.
        EXPECT_EQ(vek_error::OsError(code).kind_name(), kind) << code;
    }
}

}  // namespace
}  // namespace vek_driver
