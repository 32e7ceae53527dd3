#pragma once

// Closing a context bracket that a killed run left open, from its BracketRecord.

#include <cstdint>

#include "vek_driver/bracket_record.hpp"
#include "vek_driver/device.hpp"

namespace vek_driver {

// What close_open_bracket found and did.
struct BracketRecovery {
    enum class Outcome : std::uint8_t {
        NothingOpen,  // the record held nothing; no register was touched
        Closed,       // the card showed what the killed run left, and was put back
        Discarded,    // the card showed something else; the record was cleared, nothing written
    };
    // Why a record was discarded.
    enum class Mismatch : std::uint8_t {
        None,
        NoSuchContext,      // the record names a tile or context no card has
        RunBreakChanged,    // TDI_RUN_BREAK is not as the killed run left it
        ContextNotStopped,  // the context the killed run stopped is no longer stopped
        StateChanged,       // a context that was quiescent is in another state now
        OtherBoot,          // the record was written before the system last started
        OtherNode,          // the device node is not the one the record was written for
        ScratchChanged,     // M register 0 holds neither value the killed run left there
    };

    Outcome outcome = Outcome::NothingOpen;
    Mismatch mismatch = Mismatch::None;
    // As recorded.
    std::uint32_t tile = 0;
    std::uint32_t context = 0;
    std::uint32_t pid = 0;
    std::uint32_t held = 0;  // BracketRecord::CONTEXT_HELD, SCRATCH_HELD
    bool releasing = false;
    std::uint32_t initial_state = 0;
    std::uint32_t old_run_break = 0;
    std::uint32_t stop_request = 0;
    std::uint32_t saved_m0 = 0;
    bool copied_known = false;
    std::uint32_t copied_m0 = 0;
    // The card's readings, when they were made (M register 0 only when the record says what it
    // may hold).
    std::uint32_t state = 0;
    std::uint32_t run_break = 0;
    std::uint32_t m0 = 0;
    // What was written back (Closed).
    bool restored_m0 = false;
    bool restored_run_break = false;
    bool resumed = false;
};

// When `record` holds an open bracket: first makes sure the record belongs to this card as it
// is now. It must come from this boot and this device node (`here`, against the owner the
// record names); the recorded context's state and TDI_RUN_BREAK must be as the killed run left
// them; and, once the record says what M register 0 holds, M register 0 must hold it (read the
// way every query reads a stopped context's M register). Then it puts back M register 0 (if it
// may have changed), TDI_RUN_BREAK and the context's run state. When anything differs it writes
// nothing. The record is closed either way. A failure to put M register 0 back is given after
// the context was let go; a failure of a read, of the run-break restore or of the resume is given
// at once, and the record then stays open for the next run.
[[nodiscard]] Result<BracketRecovery> close_open_bracket(const Device& device,
                                                         BracketRecord& record,
                                                         const RecordOwner& here);

}  // namespace vek_driver
