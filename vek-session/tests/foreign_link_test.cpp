/*
 * Tests find_foreign_link, which walks a path and reports the first symbolic link on it that
 * another user owns inside a sticky directory every user may write. Only root can give a link to
 * another user, so each test skips when not run as root. The table test builds a fresh layout for
 * every case and compares the result with the expected link and owner. The second test checks that
 * a relative path is reported as an absolute one, along with the notice text.
 */
#include "vek_session/foreign_link.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "session_test_support.hpp"

namespace vek_session {
namespace {

using test_support::TemporaryDirectory;

// The uid that takes the place of another user. As the tests run as root (uid 0), it always
// differs from this user.
constexpr uid_t SOMEONE = 65534;

// A directory laid out as /tmp is: sticky and writable by everyone, with links in it owned by
// this user or by someone else.
struct LinkCase {
    const char* name;
    mode_t directory_mode;
    uid_t link_owner;
    // Joined to the shared directory with "/" before the call.
    const char* path;     // within the directory
    // Compared as the shared directory plus this name, together with link_owner, in a ForeignLink.
    const char* foreign;  // the link found, within the directory; null: none
};

TEST(ForeignLink, OnlyAnotherUsersLinkInASharedStickyDirectoryIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    // Only the first case and the two that pass through a link (dirlink, sub/../link) expect a
    // link. Owner 0 is this user, since the test runs as root, and mode 01755 leaves out the write
    // bit for others.
    const LinkCase cases[] = {
        {"another user's link in a sticky directory everyone writes", 01777, SOMEONE, "link",
         "link"},
        {"this user's own link there", 01777, 0, "link", nullptr},
        {"not sticky", 0777, SOMEONE, "link", nullptr},
        {"sticky, written by its owner only", 01755, SOMEONE, "link", nullptr},
        {"a file in a linked directory", 01777, SOMEONE, "dirlink/card.svg", "dirlink"},
        {"through .. and .", 01777, SOMEONE, "sub/../link", "link"},
        {"a plain file", 01777, SOMEONE, "plain", nullptr},
        {"nothing there yet", 01777, SOMEONE, "new.svg", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new temporary tree for each case, so links and modes never carry over between cases.
        const TemporaryDirectory top;
        const std::string shared = top.file("shared");
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        // mkdir's mode is reduced by the umask and leaves out the sticky bit, so chmod sets the
        // exact mode of the case.
        ASSERT_EQ(::chmod(shared.c_str(), c.directory_mode), 0);
        const std::string target = top.file("target");
        ::close(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::mkdir((shared + "/sub").c_str(), 0700), 0);
        ::close(::open((shared + "/plain").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        // In every case "link" points at a file and "dirlink" points at a directory, both owned by
        // the case's link_owner. This lets "dirlink/card.svg" check a link used as a directory
        // step.
        for (const auto& [name, to] :
             {std::pair{"link", target}, std::pair{"dirlink", top.path()}}) {
            const std::string link = shared + "/" + name;
            ASSERT_EQ(::symlink(to.c_str(), link.c_str()), 0);
            ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        }
        const auto found = find_foreign_link(shared + "/" + c.path);
        if (c.foreign == nullptr) {
            EXPECT_EQ(found, std::nullopt);
        } else {
            EXPECT_EQ(found, ForeignLink(shared + "/" + c.foreign, c.link_owner));
        }
    }
}

TEST(ForeignLink, ARelativePathIsResolvedFromTheWorkingDirectory) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    const TemporaryDirectory top;
    // Here the temporary directory itself is made sticky and writable by everyone.
    ASSERT_EQ(::chmod(top.path().c_str(), 01777), 0);
    const std::string link = top.file("link");
    // The target does not exist, so the link is found without it ever being followed.
    ASSERT_EQ(::symlink("/nonexistent/secret.conf", link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), SOMEONE, SOMEONE), 0);
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(top.path());
    const auto found = find_foreign_link("./link");
    // Restores the working directory before any check, so a failing check cannot leave later tests
    // in the temporary directory.
    std::filesystem::current_path(before);
    // "./link" is reported as the absolute path of the link in the temporary directory.
    EXPECT_EQ(found, ForeignLink(link, SOMEONE));
    EXPECT_EQ(found->message(), link +
                                    " is a symbolic link of another user (uid 65534) in a sticky "
                                    "directory that every user may write: it is not followed");
}

}  // namespace
}  // namespace vek_session
