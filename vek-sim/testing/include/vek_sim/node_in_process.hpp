#pragma once

// The simulated card's node opened in the test's own process through the stand-in, as another
// run would open it: to hold the card's lock while a command starts, or to learn the node's
// identity. Needs vek_sim_stand_in linked into the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vek_sim/card.hpp"
#include "vek_sim/command_process.hpp"
#include "vek_sim/stand_in.hpp"

namespace vek_sim::testing {

class NodeInThisProcess {
  public:
    explicit NodeInThisProcess(const KeptCard& card, const std::string& node = "/dev/vek0")
        : served_(card.open()) {
        EXPECT_TRUE(vek_sim::attach_card(served_, node));
        fd_ = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
    }
    ~NodeInThisProcess() {
        close();
        vek_sim::detach_card();
    }
    NodeInThisProcess(const NodeInThisProcess&) = delete;
    NodeInThisProcess& operator=(const NodeInThisProcess&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    // The node as fstat sees it, which names the card's bracket record.
    [[nodiscard]] struct stat identity() const {
        struct stat node {};
        EXPECT_EQ(::fstat(fd_, &node), 0);
        return node;
    }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    vek_sim::Card served_;
    int fd_ = -1;
};

}  // namespace vek_sim::testing
