/*
 * Turns the bytes of a faulting instruction into a MovInstruction and computes the address it
 * accesses. decode_mov reads them once, front to back, through ByteReader: an optional 0x66, an
 * optional REX, the opcode, ModRM, an optional SIB, a displacement and, for a store immediate, the
 * immediate. Running out of bytes at any step gives nullopt. The count of bytes taken becomes
 * mov.length, which effective_address uses for RIP-relative operands and the fault handler uses to
 * step past the instruction.
 */
#include "mov_decoder.hpp"

namespace vek_sim::trap {

namespace {

constexpr std::uint8_t OPERAND_SIZE_PREFIX = 0x66;
constexpr std::uint8_t REX_W = 0x08;
constexpr std::uint8_t REX_R = 0x04;
constexpr std::uint8_t REX_X = 0x02;
constexpr std::uint8_t REX_B = 0x01;

// Reads the bytes of one instruction in order, failing once the caller's limit is reached.
class ByteReader {
  public:
    ByteReader(const std::uint8_t* code, std::size_t available)
        : code_(code),
          limit_(available < MAX_INSTRUCTION_LENGTH ? available : MAX_INSTRUCTION_LENGTH) {}

    bool next(std::uint8_t& byte) {
        if (position_ >= limit_) {
            return false;
        }
        byte = code_[position_++];
        return true;
    }

    // Little-endian immediate or displacement of `size` bytes.
    bool next_le(std::size_t size, std::uint32_t& value) {
        value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            std::uint8_t byte = 0;
            if (!next(byte)) {
                return false;
            }
            // Little-endian: bytes 0x10, 0x20 give 0x2010.
            value |= static_cast<std::uint32_t>(byte) << (8 * i);
        }
        return true;
    }

    [[nodiscard]] std::size_t position() const { return position_; }

  private:
    const std::uint8_t* code_;
    std::size_t limit_;
    std::size_t position_ = 0;
};

std::int8_t register_number(unsigned low_bits, bool extended) {
    // An extension bit adds 8: low bits 2 with REX.B give register 10, r10.
    return static_cast<std::int8_t>(low_bits | (extended ? 8U : 0U));
}

}  // namespace

std::optional<MovInstruction> decode_mov(const std::uint8_t* code, std::size_t available) {
    ByteReader reader(code, available);
    std::uint8_t byte = 0;
    if (!reader.next(byte)) {
        return std::nullopt;
    }
    bool operand_size = false;
    if (byte == OPERAND_SIZE_PREFIX) {
        operand_size = true;
        if (!reader.next(byte)) {
            return std::nullopt;
        }
    }
    std::uint8_t rex = 0;
    // Bytes 0x40 to 0x4F are a REX prefix; it is looked for only after 0x66, since it must come
    // directly before the opcode.
    if ((byte & 0xF0) == 0x40) {
        rex = byte;
        if (!reader.next(byte)) {
            return std::nullopt;
        }
    }

    MovInstruction mov;
    // REX.W takes precedence over 0x66: 66 89 moves 2 bytes, 89 moves 4, 48 89 and 66 48 89 move
    // 8.
    const auto full_width = static_cast<std::uint8_t>((rex & REX_W) ? 8 : operand_size ? 2 : 4);
    // Bit 0 of each of these opcodes is the w bit: clear, a byte moves; set, the full size.
    switch (byte & ~1U) {
        case 0x88:
            mov.form = MovForm::StoreRegister;
            break;
        case 0x8A:
            mov.form = MovForm::Load;
            break;
        case 0xC6:
            mov.form = MovForm::StoreImmediate;
            break;
        default:
            return std::nullopt;
    }
    mov.width = (byte & 1U) != 0 ? full_width : std::uint8_t{1};

    std::uint8_t modrm = 0;
    if (!reader.next(modrm)) {
        return std::nullopt;
    }
    const unsigned mod = modrm >> 6;
    const unsigned reg_field = (modrm >> 3) & 7;
    const unsigned rm = modrm & 7;
    if (mod == 3) {
        return std::nullopt;  // register operand: no memory access
    }
    if (mov.form == MovForm::StoreImmediate && reg_field != 0) {
        return std::nullopt;  // C6/C7 /1../7 are not moves
    }
    mov.reg = static_cast<std::uint8_t>(register_number(reg_field, (rex & REX_R) != 0));

    bool displacement32 = mod == 2;
    if (rm == 4) {
        std::uint8_t sib = 0;
        if (!reader.next(sib)) {
            return std::nullopt;
        }
        // The two top bits of SIB give a scale of 1, 2, 4 or 8.
        mov.memory.scale = static_cast<std::uint8_t>(1U << (sib >> 6));
        const std::int8_t index = register_number((sib >> 3) & 7, (rex & REX_X) != 0);
        mov.memory.index = index == 4 ? NO_REGISTER : index;  // 100 without REX.X: no index
        if ((sib & 7) == 5 && mod == 0) {
            displacement32 = true;  // no base, disp32 (also with REX.B)
        } else {
            mov.memory.base = register_number(sib & 7, (rex & REX_B) != 0);
        }
    } else if (rm == 5 && mod == 0) {
        mov.memory.rip_relative = true;  // also with REX.B
        displacement32 = true;
    } else {
        mov.memory.base = register_number(rm, (rex & REX_B) != 0);
    }

    std::uint32_t raw = 0;
    if (mod == 1) {
        if (!reader.next_le(1, raw)) {
            return std::nullopt;
        }
        // disp8 is sign-extended: 0xF8 gives -8.
        mov.memory.displacement = static_cast<std::int8_t>(static_cast<std::uint8_t>(raw));
    } else if (displacement32) {
        if (!reader.next_le(4, raw)) {
            return std::nullopt;
        }
        // The bit pattern is kept, so 0xFFFFFFFC gives -4.
        mov.memory.displacement = static_cast<std::int32_t>(raw);
    }

    if (mov.form == MovForm::StoreImmediate) {
        // An 8-byte store takes a sign-extended 4-byte immediate.
        const std::size_t size = mov.width == 8 ? 4 : mov.width;
        if (!reader.next_le(size, mov.immediate)) {
            return std::nullopt;
        }
    }
    // Bytes consumed: 41 89 4A 08 (mov [r10+8], ecx) gives 4.
    mov.length = static_cast<std::uint8_t>(reader.position());
    return mov;
}

std::uint64_t effective_address(const MovInstruction& mov, const std::uint64_t (&registers)[16],
                                std::uint64_t instruction_address) {
    const MemoryOperand& memory = mov.memory;
    // Two's-complement wrap-around, as the processor computes it.
    auto address = static_cast<std::uint64_t>(static_cast<std::int64_t>(memory.displacement));
    if (memory.rip_relative) {
        // RIP-relative addresses count from the end of the instruction, hence the added length.
        address += instruction_address + mov.length;
    }
    if (memory.base != NO_REGISTER) {
        address += registers[memory.base];
    }
    if (memory.index != NO_REGISTER) {
        address += registers[memory.index] * memory.scale;
    }
    return address;
}

}  // namespace vek_sim::trap
