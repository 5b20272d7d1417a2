// A slice mapped into this process: its segments at one slide, its rebases
// applied, its imports bound, then each segment given its own protection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MachO.h"

namespace macho {

// One import as the bind streams name it.
struct Import {
    std::string symbol;    // as Mach-O spells it: "_strcmp", "___stderrp"
    uint64_t address;      // of the pointer to fill, unslid
    int64_t addend;
    bool lazy;
    bool weak;             // a weak import may stay null
};

class Image {
public:
    explicit Image(const Slice& slice);  // maps the segments (read-write for now)
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Where an unslid address of the slice lies in this process; throws
    // LoadError outside the mapped segments (size bytes from there).
    uint8_t* at(uint64_t address, uint64_t size = 1) const;
    uint64_t slide() const { return slide_; }
    uint8_t* header() const { return at(textAddress_); }  // the Mach header, image offsets count from here
    uint64_t textAddress() const { return textAddress_; }

    // The final protections: code read-and-execute, __DATA_CONST read-only.
    void protect(const Slice& slice);

private:
    uint8_t* base_ = nullptr;  // the lowest segment's first byte
    uint64_t low_ = 0, high_ = 0, slide_ = 0, textAddress_ = 0;
};

// The slice's rebases: each pointer they name gets the slide added.
// Answers how many.
size_t applyRebases(const Slice& slice, Image& image);

// Every import of the non-lazy and the lazy bind streams.
std::vector<Import> readImports(const Slice& slice);

// The address (unslid) of an exported symbol from the export trie; 0 when absent.
uint64_t findExport(const Slice& slice, std::string_view symbol);

// Module initialisers (S_MOD_INIT_FUNC_POINTERS, S_INIT_FUNC_OFFSETS), in order.
std::vector<uint64_t> initialisers(const Slice& slice, const Image& image);

}  // namespace macho
