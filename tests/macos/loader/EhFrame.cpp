// DWARF frame descriptions (.eh_frame's format) for the slice's functions,
// built from their compact encodings and handed to this process's unwinder.
#include <cstring>
#include <list>
#include <map>

#include "CompactUnwind.h"

extern "C" void __register_frame(void* begin);  // libgcc's unwinder

namespace macho {

namespace {

constexpr int kDataAlignment = -8;  // saved registers lie at multiples of 8 on both 64-bit architectures
constexpr uint8_t kDefCfa = 0x0c, kOffset = 0x80, kOffsetExtended = 0x05;

}  // namespace

void uleb(std::vector<uint8_t>& out, uint64_t v) {
    do {
        uint8_t b = v & 0x7f;
        v >>= 7;
        out.push_back(v ? b | 0x80 : b);
    } while (v);
}

void defCfa(std::vector<uint8_t>& out, uint8_t reg, uint64_t offset) {
    out.push_back(kDefCfa);
    uleb(out, reg);
    uleb(out, offset);
}

void saved(std::vector<uint8_t>& out, uint8_t reg, uint64_t factored) {
    if (reg < 64) {
        out.push_back(kOffset | reg);
    } else {
        out.push_back(kOffsetExtended);
        uleb(out, reg);
    }
    uleb(out, factored);
}

namespace {

void sleb(std::vector<uint8_t>& out, int64_t v) {
    for (;;) {
        uint8_t b = v & 0x7f;
        v >>= 7;
        const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
        out.push_back(done ? b : b | 0x80);
        if (done) return;
    }
}

void put32(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
void put64(std::vector<uint8_t>& out, uint64_t v) { out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8); }

// Pads a record with DW_CFA_nop to a multiple of 8 and writes its length.
void close(std::vector<uint8_t>& out, size_t start) {
    while ((out.size() - start) % 8 != 0) out.push_back(0);
    const uint32_t length = static_cast<uint32_t>(out.size() - start - 4);
    std::memcpy(out.data() + start, &length, 4);
}

// A CIE: with personality routine and LSDA pointers ("zPLR"), or without
// ("zR"); every pointer absolute (DW_EH_PE_absptr).
size_t addCie(std::vector<uint8_t>& out, uint64_t personality) {
    const size_t start = out.size();
    put32(out, 0);  // length, filled in by close
    put32(out, 0);  // CIE id
    out.push_back(1);  // version
    const char* augmentation = personality ? "zPLR" : "zR";
    out.insert(out.end(), augmentation, augmentation + std::strlen(augmentation) + 1);
    uleb(out, 1);  // code alignment
    sleb(out, kDataAlignment);
    out.push_back(arch::returnAddressRegister());
    if (personality) {
        uleb(out, 1 + 8 + 1 + 1);
        out.push_back(0x00);  // P: absptr
        put64(out, personality);
        out.push_back(0x00);  // L: absptr
        out.push_back(0x00);  // R: absptr
    } else {
        uleb(out, 1);
        out.push_back(0x00);  // R: absptr
    }
    const std::vector<uint8_t> initial = arch::initialInstructions();
    out.insert(out.end(), initial.begin(), initial.end());
    close(out, start);
    return start;
}

}  // namespace

size_t registerUnwindInfo(const std::vector<UnwindEntry>& entries, const Image& image) {
    // Each registration lives as long as the process: the slice is never unmapped.
    static std::list<std::vector<uint8_t>> registered;
    std::vector<uint8_t>& out = registered.emplace_back();
    std::map<uint64_t, size_t> cies;  // personality routine -> its CIE's offset
    size_t count = 0;
    for (const UnwindEntry& e : entries) {
        if (arch::isDwarfMode(e.encoding))
            throw LoadError("the function at image offset " + std::to_string(e.start - image.textAddress()) +
                            " defers to __eh_frame (DWARF mode), which the slices do not carry relocated");
        std::string error;
        const std::vector<uint8_t> body = arch::bodyInstructions(e.encoding, image.at(e.start), error);
        if (!error.empty())
            throw LoadError("the function at image offset " + std::to_string(e.start - image.textAddress()) + ": " + error);
        if (body.empty() || e.end == e.start) continue;  // no unwind information: nothing unwinds through it
        auto cie = cies.find(e.personality);
        if (cie == cies.end()) cie = cies.emplace(e.personality, addCie(out, e.personality)).first;
        const size_t start = out.size();
        put32(out, 0);
        put32(out, static_cast<uint32_t>(out.size() - cie->second));  // back to the CIE, from this field
        put64(out, reinterpret_cast<uint64_t>(image.at(e.start)));
        put64(out, e.end - e.start);
        if (e.personality) {
            uleb(out, 8);
            put64(out, e.lsda);
        } else {
            uleb(out, 0);
        }
        out.insert(out.end(), body.begin(), body.end());
        close(out, start);
        ++count;
    }
    put32(out, 0);  // the terminator
    if (count) __register_frame(out.data());
    return count;
}

}  // namespace macho
