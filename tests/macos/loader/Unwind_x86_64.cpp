// What an x86_64 compact unwind encoding says, as DWARF call-frame
// instructions for the body of the function (compact_unwind_encoding.h's
// UNWIND_X86_64_* modes).
#include <cstring>

#include "CompactUnwind.h"

namespace macho::arch {

namespace {

constexpr uint32_t kModeMask = 0x0f000000;
constexpr uint32_t kRbpFrame = 0x01000000, kStackImmediate = 0x02000000, kStackIndirect = 0x03000000,
                   kDwarf = 0x04000000;
// DWARF register numbers: the compact encoding's registers 1 to 6
// (rbx, r12, r13, r14, r15, rbp), and rsp, rbp, the return address.
constexpr uint8_t kDwarfOf[7] = {0, 3, 12, 13, 14, 15, 6};
constexpr uint8_t kRsp = 7, kRbp = 6, kReturnAddress = 16;

}  // namespace

const char* name() { return "x86_64"; }

uint8_t returnAddressRegister() { return kReturnAddress; }

std::vector<uint8_t> initialInstructions() {
    std::vector<uint8_t> out;
    defCfa(out, kRsp, 8);  // the call pushed the return address
    saved(out, kReturnAddress, 1);
    return out;
}

bool isDwarfMode(uint32_t encoding) { return (encoding & kModeMask) == kDwarf; }

std::vector<uint8_t> bodyInstructions(uint32_t encoding, const uint8_t* start, std::string& error) {
    std::vector<uint8_t> out;
    const uint32_t mode = encoding & kModeMask;
    if (mode == 0) return out;  // no unwind information
    if (mode == kRbpFrame) {
        // push %rbp; mov %rsp, %rbp; the registers saved from rbp - 8 * offset up.
        const uint32_t registers = encoding & 0x7fff, offset = (encoding >> 16) & 0xff;
        defCfa(out, kRbp, 16);
        saved(out, kReturnAddress, 1);
        saved(out, kRbp, 2);
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t r = (registers >> (3 * i)) & 7;
            if (r == 0) continue;
            if (r > 5 || 2 + offset < i + 1) {
                error = "a frame encoding with a bad register list";
                return {};
            }
            saved(out, kDwarfOf[r], 2 + offset - i);
        }
        return out;
    }
    if (mode == kStackImmediate || mode == kStackIndirect) {
        const uint32_t sizeField = (encoding >> 16) & 0xff, adjust = (encoding >> 13) & 7;
        const uint32_t count = (encoding >> 10) & 7;
        uint32_t permutation = encoding & 0x3ff;
        uint64_t stackSize = uint64_t(sizeField) * 8;
        if (mode == kStackIndirect) {
            // The size is the immediate of the prologue's sub $n, %rsp, at sizeField bytes in.
            uint32_t immediate;
            std::memcpy(&immediate, start + sizeField, 4);
            stackSize = uint64_t(immediate) + 8 * adjust;
        }
        if (count > 6) {
            error = "a frameless encoding with more than six saved registers";
            return {};
        }
        // The permutation numbers each register among those not yet taken.
        uint32_t rank[6] = {};
        static constexpr uint32_t kRadix[7][6] = {{}, {1}, {5, 1}, {20, 4, 1}, {60, 12, 3, 1}, {120, 24, 6, 2, 1},
                                                   {120, 24, 6, 2, 1, 1}};
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t radix = kRadix[count][i];
            rank[i] = (count == 6 && i == 5) ? 0 : permutation / radix;
            permutation -= rank[i] * radix;
        }
        bool used[7] = {};
        defCfa(out, kRsp, stackSize);
        saved(out, kReturnAddress, 1);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t seen = 0, reg = 0;
            for (uint32_t r = 1; r <= 6; ++r) {
                if (used[r]) continue;
                if (seen++ == rank[i]) {
                    reg = r;
                    break;
                }
            }
            if (reg == 0) {
                error = "a frameless encoding with a bad register permutation";
                return {};
            }
            used[reg] = true;
            saved(out, kDwarfOf[reg], 1 + count - i);  // at CFA - 8 - 8 * count + 8 * i
        }
        return out;
    }
    error = "an x86_64 compact encoding of unknown mode " + std::to_string(mode >> 24);
    return {};
}

}  // namespace macho::arch
