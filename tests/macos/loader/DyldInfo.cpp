// dyld's opcode streams of LC_DYLD_INFO_ONLY: rebases and binds.
#include <algorithm>
#include <cstring>

#include "Image.h"

namespace macho {

namespace {

// An opcode byte carries the operation in its high four bits and a small operand in its low four:
// 0x53 is operation 0x50 with immediate 3, so three rebases in a row.
constexpr uint8_t kOpcode = 0xf0, kImmediate = 0x0f;
constexpr uint8_t kPointer = 1;  // REBASE_TYPE_POINTER, BIND_TYPE_POINTER

// The index counts segments in load command order, with __LINKEDIT and empty ones included, so it
// must be used on the unfiltered list that readSlice builds. The result is unslid, and the offset
// is not checked here: Image::at does that when the address is used.
uint64_t segmentAddress(const Slice& slice, unsigned index, uint64_t offset) {
    if (index >= slice.segments.size()) throw LoadError("a fixup names segment " + std::to_string(index) + ", which does not exist");
    return slice.segments[index].address + offset;
}

}  // namespace

// Runs the rebase stream as a small state machine whose address carries over from one opcode to
// the next. It must run once per image, since a second pass would add the slide again, and before
// Image::protect takes write access away. When a bad opcode throws, the pointers already visited
// keep their new values.
size_t applyRebases(const Slice& slice, Image& image) {
    const auto s = slice.stream(slice.dyld.rebaseOffset, slice.dyld.rebaseSize);
    size_t at = 0, count = 0;
    uint64_t address = 0;
    auto rebase = [&] {
        uint64_t value;
        uint8_t* p = image.at(address, 8);
        std::memcpy(&value, p, 8);
        // The file stores the unslid address. The unsigned sum wraps, so an image mapped below its
        // linked address comes out right too.
        value += image.slide();
        std::memcpy(p, &value, 8);
        // Stepping over the pointer belongs to the rebase itself, so skips count from the
        // pointer's end: from 0x1000 with a skip of 8, the next one rebased is at 0x1010.
        address += 8;
        ++count;
    };
    while (at < s.size()) {
        const uint8_t byte = s[at++];
        const uint8_t op = byte & kOpcode, imm = byte & kImmediate;
        switch (op) {
        case 0x00: return count;  // REBASE_OPCODE_DONE
        case 0x10:                 // SET_TYPE_IMM
            if (imm != kPointer) throw LoadError("a rebase of type " + std::to_string(imm) + ", not a pointer");
            break;
        case 0x20:  // SET_SEGMENT_AND_OFFSET_ULEB
            address = segmentAddress(slice, imm, readUleb(s, at));
            break;
        case 0x30: address += readUleb(s, at); break;  // ADD_ADDR_ULEB
        case 0x40: address += uint64_t(imm) * 8; break;  // ADD_ADDR_IMM_SCALED
        case 0x50:                                       // DO_REBASE_IMM_TIMES
            for (unsigned i = 0; i < imm; ++i) rebase();
            break;
        case 0x60: {  // DO_REBASE_ULEB_TIMES
            const uint64_t n = readUleb(s, at);
            for (uint64_t i = 0; i < n; ++i) rebase();
            break;
        }
        case 0x70:  // DO_REBASE_ADD_ADDR_ULEB
            rebase();
            address += readUleb(s, at);
            break;
        case 0x80: {  // DO_REBASE_ULEB_TIMES_SKIPPING_ULEB
            // The declarators are evaluated left to right, so the count is read before the skip,
            // as the stream stores them.
            const uint64_t n = readUleb(s, at), skip = readUleb(s, at);
            for (uint64_t i = 0; i < n; ++i) {
                rebase();
                address += skip;
            }
            break;
        }
        default: throw LoadError("an unknown rebase opcode " + std::to_string(byte));
        }
    }
    return count;
}

namespace {

// Collects binds without touching the image; the caller fills the pointers. Symbol, addend and
// address stay in force until an opcode replaces them, so one symbol can serve several binds.
void readBinds(const Slice& slice, std::span<const uint8_t> s, bool lazy, std::vector<Import>& out) {
    size_t at = 0;
    uint64_t address = 0;
    int64_t addend = 0;
    std::string symbol;
    bool weak = false;
    auto bind = [&] {
        if (symbol.empty()) throw LoadError("a bind with no symbol");
        out.push_back({symbol, address, addend, lazy, weak});
        address += 8;
    };
    while (at < s.size()) {
        const uint8_t byte = s[at++];
        const uint8_t op = byte & kOpcode, imm = byte & kImmediate;
        switch (op) {
        // In the lazy stream this byte only separates entries, so reading goes on to the stream's
        // end and zero padding there is passed over. The state is not reset between entries.
        case 0x00:  // BIND_OPCODE_DONE: ends one lazy bind, or the stream
            if (!lazy) return;
            break;
        case 0x10: break;                     // SET_DYLIB_ORDINAL_IMM: every import is libSystem's
        case 0x20: readUleb(s, at); break;    // SET_DYLIB_ORDINAL_ULEB
        case 0x30: break;                     // SET_DYLIB_SPECIAL_IMM
        case 0x40: {                          // SET_SYMBOL_TRAILING_FLAGS_IMM
            // Without a terminating zero, find answers the stream's end, which the next line
            // catches. For "_abc" starting at 5, end is 9, the length is 4 and reading resumes at
            // 10.
            const size_t end = std::find(s.begin() + at, s.end(), 0) - s.begin();
            if (end >= s.size()) throw LoadError("a bind's symbol runs past its stream");
            symbol.assign(reinterpret_cast<const char*>(s.data() + at), end - at);
            // Set afresh with each symbol, so a weak import does not make the next one weak.
            weak = imm & 0x1;  // BIND_SYMBOL_FLAGS_WEAK_IMPORT
            at = end + 1;
            break;
        }
        case 0x50:  // SET_TYPE_IMM
            if (imm != kPointer) throw LoadError("a bind of type " + std::to_string(imm) + ", not a pointer");
            break;
        case 0x60: addend = readSleb(s, at); break;  // SET_ADDEND_SLEB
        case 0x70: address = segmentAddress(slice, imm, readUleb(s, at)); break;
        case 0x80: address += readUleb(s, at); break;  // ADD_ADDR_ULEB
        case 0x90: bind(); break;                      // DO_BIND
        case 0xa0:                                     // DO_BIND_ADD_ADDR_ULEB
            bind();
            address += readUleb(s, at);
            break;
        case 0xb0:  // DO_BIND_ADD_ADDR_IMM_SCALED
            bind();
            address += uint64_t(imm) * 8;
            break;
        case 0xc0: {  // DO_BIND_ULEB_TIMES_SKIPPING_ULEB
            const uint64_t n = readUleb(s, at), skip = readUleb(s, at);
            for (uint64_t i = 0; i < n; ++i) {
                bind();
                address += skip;
            }
            break;
        }
        default: throw LoadError("an unknown bind opcode " + std::to_string(byte));
        }
    }
}

}  // namespace

// Answers one entry per pointer, so a symbol appears as often as it is bound. Lazy imports follow
// the others in the same list and are marked, which lets the caller bind them all up front.
std::vector<Import> readImports(const Slice& slice) {
    std::vector<Import> out;
    readBinds(slice, slice.stream(slice.dyld.bindOffset, slice.dyld.bindSize), false, out);
    readBinds(slice, slice.stream(slice.dyld.lazyBindOffset, slice.dyld.lazyBindSize), true, out);
    // Weak binds coalesce the slice's own weak definitions with other images'; a
    // slice alone in the process keeps its own, so there is nothing to do.
    return out;
}

}  // namespace macho
