#include "CompactUnwind.h"

#include <cstring>

namespace macho {

namespace {
constexpr uint32_t kRegularPage = 2, kCompressedPage = 3;
constexpr uint32_t kPersonalityMask = 0x30000000;
constexpr uint32_t kHasLsda = 0x40000000;
}

std::vector<UnwindEntry> readCompactUnwind(const Slice& slice, const Image& image) {
    const Section* section = slice.section("__TEXT", "__unwind_info");
    if (!section) throw LoadError("the slice has no __unwind_info: exceptions could not be caught");
    const std::span<const uint8_t> u(image.at(section->address, section->size), section->size);
    if (read32(u, 0) != 1) throw LoadError("__unwind_info of version " + std::to_string(read32(u, 0)));
    const uint32_t commonOffset = read32(u, 4), commonCount = read32(u, 8);
    const uint32_t personalityOffset = read32(u, 12), personalityCount = read32(u, 16);
    const uint32_t indexOffset = read32(u, 20), indexCount = read32(u, 24);
    const uint64_t base = slice.headerAddress();

    std::vector<uint64_t> personalities;
    for (uint32_t i = 0; i < personalityCount; ++i) {
        // An image offset of a pointer (a rebased GOT entry) to the routine.
        const uint64_t slot = base + read32(u, personalityOffset + size_t(i) * 4);
        uint64_t routine;
        std::memcpy(&routine, image.at(slot, 8), 8);
        personalities.push_back(routine);
    }

    std::vector<UnwindEntry> out;
    if (indexCount == 0) return out;
    // The LSDA descriptors of every first-level entry, together from the first
    // entry's to the sentinel's: { function offset, LSDA offset }.
    const uint32_t lsdaStart = read32(u, indexOffset + 8);
    const uint32_t lsdaEnd = read32(u, indexOffset + size_t(indexCount - 1) * 12 + 8);
    auto lsdaOf = [&](uint32_t functionOffset) -> uint64_t {
        size_t lo = 0, hi = (lsdaEnd - lsdaStart) / 8;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            const uint32_t f = read32(u, lsdaStart + mid * 8);
            if (f == functionOffset) return reinterpret_cast<uint64_t>(image.at(base + read32(u, lsdaStart + mid * 8 + 4)));
            if (f < functionOffset) lo = mid + 1; else hi = mid;
        }
        throw LoadError("a function marked with language-specific data has none");
    };

    struct Raw { uint32_t offset, encoding; };
    std::vector<Raw> raw;
    for (uint32_t i = 0; i + 1 < indexCount; ++i) {
        const size_t entry = indexOffset + size_t(i) * 12;
        const uint32_t first = read32(u, entry), page = read32(u, entry + 4);
        const uint32_t kind = read32(u, page);
        const uint16_t entriesOffset = read16(u, page + 4), entryCount = read16(u, page + 6);
        if (kind == kRegularPage) {
            for (uint16_t k = 0; k < entryCount; ++k) {
                const size_t e = page + entriesOffset + size_t(k) * 8;
                raw.push_back({read32(u, e), read32(u, e + 4)});
            }
        } else if (kind == kCompressedPage) {
            const uint16_t encodingsOffset = read16(u, page + 8);
            for (uint16_t k = 0; k < entryCount; ++k) {
                const uint32_t word = read32(u, page + entriesOffset + size_t(k) * 4);
                const uint32_t index = word >> 24;
                const uint32_t encoding = index < commonCount
                                              ? read32(u, commonOffset + size_t(index) * 4)
                                              : read32(u, page + encodingsOffset + size_t(index - commonCount) * 4);
                raw.push_back({first + (word & 0x00ffffff), encoding});
            }
        } else {
            throw LoadError("an __unwind_info page of kind " + std::to_string(kind));
        }
    }
    const uint32_t last = read32(u, indexOffset + size_t(indexCount - 1) * 12);  // the sentinel: where the code ends
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint32_t end = i + 1 < raw.size() ? raw[i + 1].offset : last;
        if (end < raw[i].offset) throw LoadError("__unwind_info's functions are out of order");
        UnwindEntry e{base + raw[i].offset, base + end, raw[i].encoding, 0, 0};
        if (const uint32_t p = (e.encoding & kPersonalityMask) >> 28) {
            if (p > personalities.size()) throw LoadError("a function names a personality routine that is not listed");
            e.personality = personalities[p - 1];
        }
        if (e.encoding & kHasLsda) e.lsda = lsdaOf(raw[i].offset);
        out.push_back(e);
    }
    return out;
}

}  // namespace macho
