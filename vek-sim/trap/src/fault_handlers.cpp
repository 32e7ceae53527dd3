/*
 * Handles the page faults and traps that trapped windows raise. on_segv looks the faulting address
 * up in the window table. It completes an aligned 32-bit mov on the spot by calling the window's
 * read or write and moving the instruction pointer past it; any other window access goes to the
 * single-step code, and on_trap later ends that step. Faults outside a window, instruction fetches
 * inside one and traps finish_step does not claim go on to the handler installed before. Both
 * handlers restore errno on exit, so the program never sees what the handler code set.
 */
#include "fault_handlers.hpp"

#include <cerrno>

#include "access_counters.hpp"
#include "machine_context.hpp"
#include "mov_decoder.hpp"
#include "signal_chain.hpp"
#include "single_step.hpp"
#include "window_table.hpp"

namespace vek_sim::trap {

namespace {

// Does what the faulting instruction would have done: a load sets the 32-bit destination, and a
// store sends the register's low 32 bits or the immediate. RIP then skips mov.length bytes, so the
// instruction is not run again.
void complete_word_move(ucontext_t& context, const MovInstruction& mov, const WindowHit& window) {
    const AccessHandler& handler = window.handler;
    switch (mov.form) {
        case MovForm::Load:
            set_register32(context, mov.reg, handler.read(handler.context, window.offset));
            break;
        case MovForm::StoreRegister:
            handler.write(handler.context, window.offset,
                          static_cast<std::uint32_t>(general_register(context, mov.reg)));
            break;
        case MovForm::StoreImmediate:
            handler.write(handler.context, window.offset, mov.immediate);
            break;
    }
    set_instruction_pointer(context, instruction_pointer(context) + mov.length);
    decoded_accesses.fetch_add(1, std::memory_order_relaxed);
}

bool handle_window_fault(const siginfo_t& info, ucontext_t& context) {
    // Only a permission fault on a mapped page can come from a window.
    if (info.si_code != SEGV_ACCERR) {
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(info.si_addr);
    const auto window = find_window(address);
    if (!window) {
        return false;
    }
    const std::uint64_t error = fault_error_code(context);
    if ((error & PAGE_FAULT_FETCH) != 0) {
        return false;  // a jump into the window: a real crash
    }
    const bool write = (error & PAGE_FAULT_WRITE) != 0;
    const std::uint64_t instruction = instruction_pointer(context);
    // When stepping_at reports this instruction, the new fault goes back to the step code as a
    // one-byte request at its own address.
    if (stepping_at(instruction)) {
        return step_over_fault(context, StepRequest{address, 1, write});
    }

    const auto mov =
        decode_mov(reinterpret_cast<const std::uint8_t*>(instruction), MAX_INSTRUCTION_LENGTH);
    // The decoded operand must be the faulting one: an access that starts before the window
    // (or a page boundary) faults at a later address.
    bool at_fault = false;
    if (mov) {
        std::uint64_t registers[16];
        for (unsigned i = 0; i < 16; ++i) {
            registers[i] = general_register(context, i);
        }
        at_fault = effective_address(*mov, registers, instruction) == address;
    }
    // Example: mov [r10+8], ecx faulting at base+8 with the write bit set completes here. The same
    // mov at base+10 is stepped, because 10 is not a multiple of 4. So is a load that the error
    // code reports as a write.
    const bool completes_here = mov && at_fault && is_word_move(*mov) && (address & 3) == 0 &&
                                write == (mov->form != MovForm::Load) &&
                                (flags(context) & TRAP_FLAG) == 0;  // a traced program steps
    if (completes_here) {
        complete_word_move(context, *mov, *window);
        return true;
    }
    // When the decoded operand is not the one at the fault, its width does not describe this
    // access, so one byte is requested.
    const std::uint32_t width = mov && at_fault ? mov->width : 1;
    return step_over_fault(context, StepRequest{address, width, write});
}

}  // namespace

void on_segv(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (!handle_window_fault(*info, *static_cast<ucontext_t*>(context))) {
        chain_to_previous(signal, info, context);
    }
    errno = saved_errno;
}

void on_trap(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    // A program that traces itself still gets its own trap for the stepped instruction.
    if (finish_step(*static_cast<ucontext_t*>(context), *info) != StepEnd::Finished) {
        chain_to_previous(signal, info, context);
    }
    errno = saved_errno;
}

}  // namespace vek_sim::trap
