/*
 * Checks open_closed_standard_descriptors in a child process for several sets of closed
 * descriptors among 0, 1 and 2. The child first points all three at an unlinked temporary file
 * opened read-write, so that a descriptor left open can be told from /dev/null. It then closes the
 * chosen ones and calls the function. It reports through its exit status a bitmask of what came
 * out wrong, with 0 meaning every check held.
 */
#include "vek_session/standard_descriptors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "session_test_support.hpp"

namespace vek_session {
namespace {

using namespace test_support;

// On Linux /dev/null is the character device with major 1 and minor 3, so this tells it apart from
// the temporary file and from any other device.
bool is_dev_null(int fd) {
    struct stat seen {};
    return ::fstat(fd, &seen) == 0 && S_ISCHR(seen.st_mode) && seen.st_rdev == makedev(1, 3);
}

TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNullAndOpenOnesLeftAlone) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {1, 2}, {0, 2}, {0, 1, 2}, {}};
    for (const auto& closed : cases) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        const int status = run_in_child([&closed] {
            // The open ones lead to a file of their own, to tell them from /dev/null.
            char name[] = "/tmp/vek-session-descriptor-XXXXXX";
            const int file = ::mkstemp(name);
            ::unlink(name);
            for (int fd = 0; fd <= 2; ++fd) {
                ::dup2(file, fd);
            }
            ::close(file);
            for (const int fd : closed) {
                ::close(fd);
            }
            open_closed_standard_descriptors();
            int failures = 0;
            // A closed descriptor must come back as /dev/null, read-only for 0 and write-only for
            // 1 and 2. An open one must still reach the file read-write.
            for (int fd = 0; fd <= 2; ++fd) {
                const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
                const bool right = was_closed
                                       ? is_dev_null(fd) && mode == (fd == 0 ? O_RDONLY : O_WRONLY)
                                       : !is_dev_null(fd) && mode == O_RDWR;
                // Each wrong descriptor sets bit fd. For example, exit status 5 means descriptors
                // 0 and 2 were wrong.
                failures += right ? 0 : 1 << fd;
            }
            // The next descriptor opened, such as the device's, is none of them.
            const int next = ::open("/dev/null", O_RDWR);
            // The lowest free descriptor is taken, so a result above 2 proves no gap was left
            // among 0 to 2. Otherwise 8 is added.
            failures += next > 2 ? 0 : 8;
            return failures;
        });
        EXPECT_TRUE(exited_with(status, 0)) << "failures " << WEXITSTATUS(status);
    }
}

}  // namespace
}  // namespace vek_session
