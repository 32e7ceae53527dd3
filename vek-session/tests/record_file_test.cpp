/*
 * Tests RecordFile, which keeps a per-device bracket record in a file named by record_file_name in
 * a given directory. A fresh file is created private, sized to one BracketRecord and stamped, and
 * it is removed when the RecordFile ends unless the record is left open for the next run. A file
 * found at that path that fails a check is left untouched. The run then works on a record in
 * memory, with a RecordProblem saying why. A plain file in a temporary directory stands in for the
 * device node.
 */
#include "vek_session/record_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <functional>

#include "session_test_support.hpp"
#include "vek_session/notice.hpp"

namespace vek_session {
namespace {

using namespace test_support;
using vek_driver::BracketRecord;
using Reason = RecordProblem::Reason;

// Reads the whole file as bytes, so it can be compared before and after.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stand-in for the device: a plain file, so that its record is keyed by device and inode.
class RecordFileTest : public ::testing::Test {
  protected:
    RecordFileTest() {
        const std::string node = directory_.file("node");
        device_ = ::open(node.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct stat seen {};
        ::fstat(device_, &seen);
        // Built with the same pattern the RecordFileName test expects for a file that is not a
        // character device.
        record_path_ =
            directory_.file(fmt::format("vek-ino-{}-{}.bracket", seen.st_dev, seen.st_ino));
    }
    ~RecordFileTest() override { ::close(device_); }

    TemporaryDirectory directory_;
    int device_ = -1;
    std::string record_path_;
};

TEST(RecordFileName, KeyedByTheDevicesIdentity) {
    struct stat null_device {};
    ASSERT_EQ(::stat("/dev/null", &null_device), 0);
    // /dev/null is a character device, so its name takes the chr form rather than the device and
    // inode form.
    EXPECT_EQ(record_file_name(null_device), "vek-chr-1-3.bracket");

    const TemporaryDirectory directory;
    const std::string file = directory.file("node");
    const std::string link = directory.file("link");
    ::close(::creat(file.c_str(), 0600));
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    struct stat by_file {};
    struct stat by_link {};
    ::stat(file.c_str(), &by_file);
    ::stat(link.c_str(), &by_link);
    EXPECT_EQ(record_file_name(by_file),
              fmt::format("vek-ino-{}-{}.bracket", by_file.st_dev, by_file.st_ino));
    // A hard link shares the inode, so both names give one record file.
    EXPECT_EQ(record_file_name(by_link), record_file_name(by_file));
}

TEST(RecordFileName, LivesWhereEveryRunFindsIt) {
    struct stat place {};
    const bool run_lock = ::stat("/run/lock", &place) == 0 && S_ISDIR(place.st_mode);
    // Expects /run/lock when it exists as a directory, and /tmp otherwise.
    EXPECT_EQ(default_record_directory(), run_lock ? "/run/lock" : "/tmp");
}

TEST_F(RecordFileTest, AFreshFileIsPrivateStampedAndRemovedOnceClosed) {
    {
        const RecordFile file = RecordFile::open(device_, directory_.path());
        EXPECT_EQ(file.problem(), std::nullopt);
        EXPECT_EQ(file.path(), record_path_);
        struct stat seen {};
        ASSERT_EQ(::lstat(record_path_.c_str(), &seen), 0);
        EXPECT_TRUE(S_ISREG(seen.st_mode));
        EXPECT_EQ(seen.st_mode & 07777, 0600U);
        EXPECT_EQ(seen.st_uid, ::geteuid());
        // Exactly one BracketRecord in size. Any other size is refused as WrongSize when found
        // later.
        EXPECT_EQ(seen.st_size, static_cast<off_t>(sizeof(BracketRecord)));
        EXPECT_TRUE(file.record().stamped());
        EXPECT_FALSE(file.record().is_open());
    }
    // The record was never opened, so the file goes away when the RecordFile leaves the inner
    // block.
    EXPECT_FALSE(std::filesystem::exists(record_path_));
}

TEST_F(RecordFileTest, AnOpenRecordOutlivesTheRunForTheNext) {
    {
        const RecordFile file = RecordFile::open(device_, directory_.path());
        // record() returns a writable record even from a const RecordFile, and these writes reach
        // the file.
        file.record().tile = 12;
        file.record().saved_m0 = 0xdead;
        file.record().pid = 321;
        // With held set, the record counts as open, so the file survives the RecordFile.
        file.record().held = BracketRecord::CONTEXT_HELD;
    }
    ASSERT_TRUE(std::filesystem::exists(record_path_));
    const RecordFile next = RecordFile::open(device_, directory_.path());
    EXPECT_EQ(next.problem(), std::nullopt);
    EXPECT_TRUE(next.record().is_open());
    EXPECT_EQ(next.record().tile, 12U);
    EXPECT_EQ(next.record().saved_m0, 0xdeadU);
    EXPECT_EQ(next.record().pid, 321U);
    // Closing the record lets this RecordFile remove the file at the end of the test.
    next.record().close();
}

TEST_F(RecordFileTest, AFileOfTheRightSizeButAllZerosIsTakenAsNew) {
    // Written with the right size but no stamp. RecordFile stamps it and reports no problem.
    std::ofstream(record_path_) << std::string(sizeof(BracketRecord), '\0');
    ::chmod(record_path_.c_str(), 0600);
    const RecordFile file = RecordFile::open(device_, directory_.path());
    EXPECT_EQ(file.problem(), std::nullopt);
    EXPECT_TRUE(file.record().stamped());
}

// What is found at the record's path, and why it is not trusted.
struct UntrustedCase {
    const char* name;
    std::function<void(const std::string& path)> put;
    RecordProblem problem;
};

TEST_F(RecordFileTest, AFileThatCannotBeTrustedIsLeftAloneAndTheRecordKeptInMemory) {
    // Writes a stamped record with mode 0600, which passes every check. Each case then breaks one
    // check.
    const auto valid = [](const std::string& path) {
        BracketRecord record{};
        record.stamp();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(&record), sizeof record);
        ::chmod(path.c_str(), 0600);
    };
    std::vector<UntrustedCase> cases = {
        {"writable by the group",
         [&](const std::string& path) {
             valid(path);
             ::chmod(path.c_str(), 0620);
         },
         {Reason::WritableByOthers}},
        {"writable by others",
         [&](const std::string& path) {
             valid(path);
             ::chmod(path.c_str(), 0602);
         },
         {Reason::WritableByOthers}},
        {"too short",
         [](const std::string& path) { std::ofstream(path) << "short"; },
         {Reason::WrongSize}},
        {"too long",
         [](const std::string& path) { std::ofstream(path) << std::string(45, 'x'); },
         {Reason::WrongSize}},
        {"another layout",
         [](const std::string& path) {
             // Right size but not a known record, so UnknownContents and not WrongSize.
             std::ofstream(path) << std::string(sizeof(BracketRecord), '\x7f');
             ::chmod(path.c_str(), 0600);
         },
         {Reason::UnknownContents}},
        {"a symbolic link to a valid record",
         [&](const std::string& path) {
             valid(path + ".target");
             // Refused even though the link leads to a valid record. The loop then checks that the
             // target's bytes are unchanged.
             ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0);
         },
         {Reason::SymbolicLink}},
        {"a pipe",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         {Reason::NotARegularFile}},
    };
    // Changing the owner needs root, so this case is added only then.
    if (::geteuid() == 0) {
        cases.push_back({"another user's",
                         [&](const std::string& path) {
                             valid(path);
                             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                         },
                         {Reason::OtherOwner}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last case left, including a symlink's target.
        std::filesystem::remove(record_path_);
        std::filesystem::remove(record_path_ + ".target");
        c.put(record_path_);
        struct stat before {};
        // lstat sees the link itself and not its target, so a symbolic link is compared as a link.
        ASSERT_EQ(::lstat(record_path_.c_str(), &before), 0);
        const std::string target = record_path_ + ".target";
        const std::string target_before =
            std::filesystem::exists(target) ? contents(target) : std::string();
        {
            const RecordFile file = RecordFile::open(device_, directory_.path());
            EXPECT_EQ(file.problem(), c.problem);
            EXPECT_EQ(file.path(), record_path_);
            // The record in memory still serves the run.
            EXPECT_TRUE(file.record().stamped());
            // Marking the record and closing it exercises the record in memory. In the fresh case,
            // this is what would let the file be removed.
            file.record().held = BracketRecord::SCRATCH_HELD;
            file.record().close();
        }
        struct stat after {};
        // The untrusted file must still be there with the same mode, size and owner after the
        // RecordFile ends.
        ASSERT_EQ(::lstat(record_path_.c_str(), &after), 0) << "removed";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (!target_before.empty()) {
            EXPECT_EQ(contents(target), target_before);
        }
    }
}

TEST_F(RecordFileTest, APlaceThatCannotBeWrittenGivesTheReason) {
    // The directory does not exist, so opening fails with ENOENT. The record is still stamped in
    // memory, and the notice explains what is lost.
    const RecordFile file = RecordFile::open(device_, directory_.file("missing"));
    ASSERT_TRUE(file.problem().has_value());
    EXPECT_EQ(*file.problem(), (RecordProblem{Reason::CannotOpen, ENOENT}));
    EXPECT_TRUE(file.record().stamped());
    EXPECT_EQ(record_not_kept_notice(file.path(), *file.problem()).text,
              fmt::format("Warning: bracket record {} not kept (cannot open it: {}); a run killed "
                          "inside a context bracket cannot be repaired by the next run",
                          file.path(), vek_error::OsError(ENOENT).message()));
}

}  // namespace
}  // namespace vek_session
