// What an arm64 compact unwind encoding says, as DWARF call-frame
// instructions for the body of the function (compact_unwind_encoding.h's
// UNWIND_ARM64_* modes).
#include "CompactUnwind.h"

namespace macho::arch {

namespace {

constexpr uint32_t kModeMask = 0x0f000000;
constexpr uint32_t kFrameless = 0x02000000, kDwarf = 0x03000000, kFrame = 0x04000000;
constexpr uint32_t kFramelessSizeMask = 0x00fff000;  // the frame's size in 16-byte units
constexpr uint32_t kKnownPairs = 0x00000f1f;         // the five x pairs and four d pairs below
// DWARF register numbers: x0-x30 are 0-30, sp is 31, v0-v31 are 64-95.
constexpr uint8_t kFp = 29, kLr = 30, kSp = 31;

// The register pairs an encoding names, in the order they lie below the
// frame's top: x19 first (the highest address), then x20, and so on.
struct Pair {
    uint32_t bit;
    uint8_t first, second;
};
constexpr Pair kPairs[] = {
    {0x001, 19, 20}, {0x002, 21, 22}, {0x004, 23, 24}, {0x008, 25, 26}, {0x010, 27, 28},
    {0x100, 72, 73}, {0x200, 74, 75}, {0x400, 76, 77}, {0x800, 78, 79},  // d8-d15, their low halves
};

// The pairs the encoding names, 8 bytes each, downwards from CFA - 8 * first.
void savedPairs(std::vector<uint8_t>& out, uint32_t encoding, uint64_t first) {
    for (const Pair& p : kPairs) {
        if (!(encoding & p.bit)) continue;
        saved(out, p.first, first++);
        saved(out, p.second, first++);
    }
}

}  // namespace

const char* name() { return "arm64"; }

uint8_t returnAddressRegister() { return kLr; }

std::vector<uint8_t> initialInstructions() {
    std::vector<uint8_t> out;
    defCfa(out, kSp, 0);  // a call leaves the return address in x30, the stack as it was
    return out;
}

// The arm64 slice's DWARF-mode functions are libcrypto's C functions, built
// without frame records (the plug-in's own code keeps them, so its functions
// have compact encodings: cmake/macos/Bundle.cmake). No exception passes
// through C code, so they are left without a description, as functions
// without unwind information are (bodyInstructions), instead of failing the
// load: a throw that did reach one would end in terminate, not go astray.
bool isDwarfMode(uint32_t) { return false; }

std::vector<uint8_t> bodyInstructions(uint32_t encoding, const uint8_t*, std::string& error) {
    std::vector<uint8_t> out;
    const uint32_t mode = encoding & kModeMask;
    if (mode == 0 || mode == kDwarf) return out;
    if ((encoding & 0x00ffffff & ~kFramelessSizeMask & ~kKnownPairs) != 0) {
        error = "an arm64 compact encoding with unknown register bits";
        return {};
    }
    if (mode == kFrame) {
        if (encoding & kFramelessSizeMask) {
            error = "an arm64 frame encoding with a frameless stack size";
            return {};
        }
        // stp x29, x30, [sp, #-16]!; mov x29, sp: the frame record at the
        // frame's top, the pairs below it.
        defCfa(out, kFp, 16);
        saved(out, kLr, 1);
        saved(out, kFp, 2);
        savedPairs(out, encoding, 3);
        return out;
    }
    if (mode == kFrameless) {
        // The return address stays in x30; the pairs lie at the frame's top,
        // pushed before the space for locals.
        const uint64_t size = uint64_t((encoding & kFramelessSizeMask) >> 12) * 16;
        uint64_t pairs = 0;
        for (const Pair& p : kPairs) pairs += (encoding & p.bit) ? 1 : 0;
        if (16 * pairs > size) {
            error = "an arm64 frameless encoding that saves more than its frame holds";
            return {};
        }
        defCfa(out, kSp, size);
        savedPairs(out, encoding, 1);
        return out;
    }
    error = "an arm64 compact encoding of unknown mode " + std::to_string(mode >> 24);
    return {};
}

}  // namespace macho::arch
