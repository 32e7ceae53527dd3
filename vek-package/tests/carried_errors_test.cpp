/*
 * Tests that the four error types a PackageError can carry render the expected message and debug
 * strings and report no cause. Each case is one table row that is checked in a single loop.
 */
#include <gtest/gtest.h>

#include <string>

#include "vek_package/capnp_error.hpp"
#include "vek_package/io_error.hpp"
#include "vek_package/not_in_schema.hpp"
#include "vek_package/utf8_error.hpp"

namespace vek_package {
namespace {

struct RenderCase {
    // Held by reference, so each row refers to one of the named const errors above, which outlive
    // the loop.
    const vek_error::Error& error;
    std::string message;
    std::string debug;
};

TEST(CarriedErrors, RenderTheirMessageAndDebugFormAndHaveNoCause) {
    const CapnpError failed(CapnpErrorKind::Failed, "message too short");
    // The embedded quotes check that message() passes the description through as it is while
    // debug() escapes it.
    const CapnpError unimplemented(CapnpErrorKind::Unimplemented, "say \"no\"");
    const IoError eof(IoErrorKind::UnexpectedEof);
    const IoError denied(IoErrorKind::PermissionDenied);
    // The tab stays a real tab in message(), while the debug form is expected to show it escaped
    // as \t.
    const IoError detailed(IoErrorKind::Other, "segment\ttable truncated");
    const Utf8Error invalid(3, 1);
    const Utf8Error invalid_three(0, 3);
    // An absent length selects the incomplete-sequence wording instead of the invalid-sequence
    // one.
    const Utf8Error incomplete(12, std::nullopt);
    const NotInSchema seven(7);
    // A five-digit value checks that the number is printed in full in both forms.
    const NotInSchema largest(65535);

    const RenderCase cases[] = {
        {failed, "failed: message too short",
         R"(CapnpError { kind: Failed, description: "message too short" })"},
        {unimplemented, "unimplemented: say \"no\"",
         R"(CapnpError { kind: Unimplemented, description: "say \"no\"" })"},
        {eof, "unexpected end of file", "IoError { kind: UnexpectedEof }"},
        {denied, "permission denied", "IoError { kind: PermissionDenied }"},
        {detailed, "segment\ttable truncated",
         R"(IoError { kind: Other, detail: "segment\ttable truncated" })"},
        {invalid, "invalid utf-8 sequence of 1 bytes from index 3",
         "Utf8Error { valid_up_to: 3, error_len: Some(1) }"},
        {invalid_three, "invalid utf-8 sequence of 3 bytes from index 0",
         "Utf8Error { valid_up_to: 0, error_len: Some(3) }"},
        {incomplete, "incomplete utf-8 byte sequence from index 12",
         "Utf8Error { valid_up_to: 12, error_len: None }"},
        {seven, "Enum value or union discriminant 7 was not present in the schema.",
         "NotInSchema(7)"},
        {largest, "Enum value or union discriminant 65535 was not present in the schema.",
         "NotInSchema(65535)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.debug(), c.debug);
        EXPECT_EQ(c.error.cause(), nullptr) << c.debug;
    }
}

}  // namespace
}  // namespace vek_package
