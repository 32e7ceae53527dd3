#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "monotonic_clock.hpp"
#include "process_id.hpp"
#include "vek_sim/access_lock.hpp"
#include "vek_sim/card_model.hpp"

// The card model's log of every access and driver call, and what its injected faults do around
// an access: a stall's pause and an interrupt fault's signal, both once the access lock is let go.

namespace vek_sim {
namespace {

// Sleeps the whole time even when a signal interrupts the sleep.
void pause_for(std::uint32_t milliseconds) {
    const timespec until = to_timespec(monotonic_ns() + std::uint64_t{milliseconds} * 1'000'000U);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

void CardModel::record(std::uint32_t offset, std::uint32_t value, Location where,
                       std::uint8_t flags) {
    CardCounters& counters = card_->counters;
    ++counters.accesses;
    ++((flags & ACCESS_WRITE) ? counters.writes : counters.reads);
    if (card_->log.accesses < card_->access_capacity) {
        log_[card_->log.accesses] = AccessRecord{monotonic_ns(),
                                                 offset,
                                                 value,
                                                 static_cast<std::uint16_t>(where.tile),
                                                 static_cast<std::uint8_t>(where.reg),
                                                 flags,
                                                 current_process_id()};
    }
    ++card_->log.accesses;
}

void CardModel::record_driver_call(DriverCall call, const std::array<std::uint64_t, 6>& arguments,
                                   std::int64_t result, int error) {
    const AccessLockHold hold(card_->access_lock);
    ++card_->counters.driver_calls;
    if (card_->log.driver_calls < DRIVER_CALL_CAPACITY) {
        DriverCallRecord& record = card_->calls[card_->log.driver_calls];
        record = DriverCallRecord{};
        record.time_ns = monotonic_ns();
        record.access_index = card_->log.accesses;
        std::memcpy(record.args, arguments.data(), sizeof record.args);
        record.result = result;
        record.error = error;
        record.call = call;
        record.pid = current_process_id();
    }
    ++card_->log.driver_calls;
}

// The access that reaches the interrupt fault's number claims its signal, once per load: the
// process that made it is the one that gets it.
int CardModel::claim_interrupt() {
    InterruptFault& interrupt = card_->interrupt;
    if (interrupt.signal == 0 || interrupt.sent || card_->counters.accesses < interrupt.at_access) {
        return 0;
    }
    interrupt.sent = 1;
    return interrupt.signal;
}

// Outside the card's lock: another process goes on while this one pauses, stops or dies.
void CardModel::finish_access(const AfterAccess& after) {
    if (after.pause_milliseconds > 0) {
        pause_for(after.pause_milliseconds);
    }
    if (after.signal != 0) {
        const int saved_errno = errno;
        kill(current_process_id(), after.signal);
        errno = saved_errno;
    }
}

}  // namespace vek_sim
