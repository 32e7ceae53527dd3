// The picture's file: a run killed while it wrote the picture (SIGKILL) leaves its hidden
// temporary file beside it; the next run that writes the same picture removes such leftovers of
// dead runs, and only them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "vek_triage/map_file.hpp"

namespace vek_triage {
namespace {

namespace fs = std::filesystem;

class MapFileLeftovers : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vek-triage-map.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { fs::remove_all(directory_); }

    fs::path make(const std::string& name) const {
        std::ofstream(directory_ / name) << "half a picture";
        return directory_ / name;
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory_)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

    fs::path directory_;
};

TEST_F(MapFileLeftovers, TheNextRunRemovesTheTemporaryFilesOfDeadRunsOnly) {
    make(".map.svg.a1B2c3");  // a killed run's
    make(".map.svg.Zz9999");  // another killed run's
    // A live run's: its temporary file is locked while the run holds it.
    const fs::path live = make(".map.svg.L1VE00");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Not of this picture, or not of the temporary files' form.
    make(".other.svg.a1B2c3");
    make(".map.svg.short");
    make(".map.svg.a1B2c3d");
    make("map.svg.a1B2c3");

    auto file = MapFile::prepare((directory_ / "map.svg").string());
    ASSERT_TRUE(file) << file.error().top().message();
    ASSERT_TRUE(file->commit("<svg/>"));
    ::close(held);

    EXPECT_EQ(names(),
              (std::set<std::string>{"map.svg", ".map.svg.L1VE00", ".other.svg.a1B2c3",
                                     ".map.svg.short", ".map.svg.a1B2c3d", "map.svg.a1B2c3"}));
    std::ifstream picture(directory_ / "map.svg");
    const std::string written((std::istreambuf_iterator<char>(picture)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "<svg/>");
}

TEST_F(MapFileLeftovers, APictureInTheMakingIsNoLeftoverForAnotherRun) {
    auto first = MapFile::prepare((directory_ / "map.svg").string());
    ASSERT_TRUE(first) << first.error().top().message();
    auto second = MapFile::prepare((directory_ / "map.svg").string());
    ASSERT_TRUE(second) << second.error().top().message();
    EXPECT_EQ(names().size(), 2U) << "both runs' temporary files";
    ASSERT_TRUE(first->commit("<svg>first</svg>"));
    ASSERT_TRUE(second->commit("<svg>second</svg>"));
    EXPECT_EQ(names(), (std::set<std::string>{"map.svg"}));
}

}  // namespace
}  // namespace vek_triage
