// The card's identity as the kernel shows it under sysfs, read from a tree laid out as the kernel
// lays out a PCI device's.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "vek_triage/provenance.hpp"

namespace vek_triage {
namespace {

namespace fs = std::filesystem;

// Builds a sysfs-shaped tree in the temporary directory, named by this process's pid so that
// separate test processes do not share it.
class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ =
            fs::temp_directory_path() / fs::path("vek-triage-sysfs-" + std::to_string(::getpid()));
        // Clears anything an earlier run with the same pid left behind.
        fs::remove_all(root_);
        fs::create_directories(root_ / "dev/char");
        fs::create_directories(root_ / "devices/pci0000:00/0000:00:01.0/0000:03:00.0");
        fs::create_directories(root_ / "bus/pci/drivers/vek");
        // On Linux, /dev/null is a character device numbered 1:3, so its descriptor stands in for
        // the card's device node.
        null_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(null_, 0);
    }
    void TearDown() override {
        ::close(null_);
        fs::remove_all(root_);
    }
    void write(const fs::path& file, const std::string& text) {
        std::ofstream(root_ / file) << text;
    }

    fs::path root_;
    int null_ = -1;  // a character device whose numbers are 1:3
};

TEST_F(FakeSysfs, APciCardGivesItsAddressAndIdentityAttributes) {
    const fs::path device = "devices/pci0000:00/0000:00:01.0/0000:03:00.0";
    // As the kernel lays it out: dev/char/1:3 is the node's class device, whose device link
    // leads to the card.
    fs::create_directories(root_ / "dev/char/1:3");
    // Relative, as the kernel writes it: three levels up from dev/char/1:3/device reach the root.
    fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:01.0/0000:03:00.0",
                                 root_ / "dev/char/1:3/device");
    write(device / "vendor", "0x1e36\n");
    write(device / "device", "0x0720\n");
    write(device / "class", "0x120000\n");
    write(device / "revision", "0x02\n");
    // The driver attribute is the last component of this link's target, "vek".
    fs::create_directory_symlink(root_ / "bus/pci/drivers/vek", root_ / device / "driver");

    const auto identity = card_identity(null_, root_.string());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->pci_address, "0000:03:00.0");
    // The trailing newline of each attribute file is gone from its value.
    EXPECT_EQ(identity->attributes, (std::map<std::string, std::string>{{"vendor", "0x1e36"},
                                                                        {"device", "0x0720"},
                                                                        {"class", "0x120000"},
                                                                        {"revision", "0x02"},
                                                                        {"driver", "vek"}}));
}

TEST_F(FakeSysfs, NoDeviceForTheNodeOrNoCharacterDeviceGivesNone) {
    // With no dev/char/1:3 entry, the node has no device, so no identity is found.
    EXPECT_FALSE(card_identity(null_, root_.string()));
    const int directory = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    // A directory descriptor is not a character device, so even the real /sys gives nothing.
    EXPECT_FALSE(card_identity(directory, "/sys"));
    ::close(directory);
}

TEST(Rfc3339, UtcToTheMillisecond) {
    using namespace std::chrono;
    const sys_time<milliseconds> time = sys_days{2026y / 12 / 13} + 11h + 48min + 1s + 23ms;
    // Milliseconds always print as three digits, so 23 becomes .023.
    EXPECT_EQ(rfc3339_utc(time), "2026-12-13T11:48:01.023Z");
    // A whole day converts to milliseconds and prints as .000.
    EXPECT_EQ(rfc3339_utc(sys_days{1999y / 1 / 2}), "1999-01-02T00:00:00.000Z");
}

}  // namespace
}  // namespace vek_triage
