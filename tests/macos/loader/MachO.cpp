/*
 * Parses a Mach-O file held in memory, thin or universal, into a Slice that records its segments,
 * sections, libraries, symbol table and dyld streams. readSlice first narrows the bytes to one
 * architecture, then walks the load commands once; the Slice's methods later look things up in
 * those same bytes. File offsets therefore count from the slice's start, not the universal file's.
 * The Slice holds a view and no copy, so the file's bytes must outlive it. Malformed input ends in
 * a LoadError.
 */
#include "MachO.h"

#include <cstring>

namespace macho {

namespace {

constexpr uint32_t kFatMagic = 0xcafebabe;   // big-endian on disk
constexpr uint32_t kMachMagic64 = 0xfeedfacf;
constexpr uint32_t kBundle = 8;               // MH_BUNDLE
constexpr uint32_t kSegment64 = 0x19;         // LC_SEGMENT_64
constexpr uint32_t kSymtab = 0x2;             // LC_SYMTAB
constexpr uint32_t kLoadDylib = 0xc;          // LC_LOAD_DYLIB
constexpr uint32_t kLoadWeakDylib = 0x80000018;
constexpr uint32_t kDyldInfoOnly = 0x80000022;
constexpr uint32_t kDyldInfo = 0x22;
constexpr uint32_t kChainedFixups = 0x80000034;
constexpr uint32_t kDyldExportsTrie = 0x80000033;

// The universal header is big-endian on every host, unlike the slice's own fields, which read16,
// read32 and read64 take in host order.
uint32_t readBig32(std::span<const uint8_t> bytes, size_t at) {
    if (at + 4 > bytes.size()) throw LoadError("the file ends inside its universal header");
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The field is padded with zeros, but a name of exactly 16 characters has no terminator, hence
// strnlen.
std::string fixedName(std::span<const uint8_t> bytes, size_t at) {
    if (at + 16 > bytes.size()) throw LoadError("a load command runs past the file");
    const char* p = reinterpret_cast<const char*>(bytes.data() + at);
    return std::string(p, strnlen(p, 16));
}

// A file without the universal magic is returned whole, and readSlice then checks its CPU type.
// The first entry with the wanted type wins; the subtype is not compared.
std::span<const uint8_t> thinSlice(std::span<const uint8_t> file, uint32_t cpuType) {
    if (file.size() >= 4 && readBig32(file, 0) == kFatMagic) {
        const uint32_t count = readBig32(file, 4);
        for (uint32_t i = 0; i < count; ++i) {
            // Entries of 20 bytes follow the 8-byte header, so the second one starts at 28.
            const size_t at = 8 + size_t(i) * 20;  // struct fat_arch
            if (readBig32(file, at) != cpuType) continue;
            // Both are widened to 64 bits so that their sum cannot wrap in the check below.
            const uint64_t offset = readBig32(file, at + 8), size = readBig32(file, at + 12);
            if (offset + size > file.size()) throw LoadError("a slice runs past the end of the universal file");
            return file.subspan(offset, size);
        }
        throw LoadError("the universal file has no slice of this architecture");
    }
    return file;
}

}  // namespace

uint32_t read32(std::span<const uint8_t> bytes, size_t at) {
    // The second test catches an offset so near the maximum that adding 4 wraps to a small number.
    if (at + 4 > bytes.size() || at + 4 < at) throw LoadError("a read runs past the data");
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

uint64_t read64(std::span<const uint8_t> bytes, size_t at) {
    if (at + 8 > bytes.size() || at + 8 < at) throw LoadError("a read runs past the data");
    uint64_t v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

uint16_t read16(std::span<const uint8_t> bytes, size_t at) {
    if (at + 2 > bytes.size() || at + 2 < at) throw LoadError("a read runs past the data");
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

// Seven bits per byte, lowest first, with the top bit saying that more follow: e5 8e 26 gives 0x65
// + (0x0e << 7) + (0x26 << 14) = 624485. On return, at is just past the number, so calls can
// follow one another. An eleventh byte throws.
uint64_t readUleb(std::span<const uint8_t> bytes, size_t& at) {
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (at >= bytes.size() || shift > 63) throw LoadError("a LEB128 number runs past its stream");
        const uint8_t b = bytes[at++];
        value |= uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return value;
    }
}

int64_t readSleb(std::span<const uint8_t> bytes, size_t& at) {
    int64_t value = 0;
    unsigned shift = 0;
    uint8_t b;
    do {
        if (at >= bytes.size() || shift > 63) throw LoadError("a LEB128 number runs past its stream");
        b = bytes[at++];
        value |= int64_t(b & 0x7f) << shift;
        shift += 7;
    } while (b & 0x80);
    // Bit 0x40 of the last byte is the sign, extended upwards: the single byte 0x78 is 120, and
    // 120 - 128 gives -8. At a shift of 64 or more no bits are left to fill, and the shift itself
    // would be undefined.
    if (shift < 64 && (b & 0x40)) value |= -(int64_t(1) << shift);
    return value;
}

uint32_t cpuTypeOf(std::string_view arch) {
    if (arch == "x86_64") return kCpuX86_64;
    if (arch == "arm64") return kCpuArm64;
    return 0;
}

const Section* Slice::section(std::string_view segment, std::string_view name) const {
    for (const Section& s : sections)
        if (s.segment == segment && s.name == name) return &s;
    return nullptr;
}

// Export offsets count from this address.
uint64_t Slice::headerAddress() const {
    for (const Segment& s : segments)
        if (s.name == "__TEXT") return s.address;
    throw LoadError("the slice has no __TEXT segment");
}

// Searches the full symbol table, so it can find a function that the export trie does not list.
// Answers the unslid address of the first match, 0 when there is none.
uint64_t Slice::symbolAddress(std::string_view name) const {
    const auto strings = stream(stringOffset, stringSize);
    for (uint32_t i = 0; i < symbolCount; ++i) {
        const size_t entry = symbolOffset + size_t(i) * 16;  // struct nlist_64
        const uint32_t nameOffset = read32(bytes, entry);
        const uint8_t type = bytes[entry + 4];
        // A type of 0x0f, external and defined in a section, passes; 0x01, an undefined import,
        // does not, since it has no address here.
        if ((type & 0xe0) != 0 || (type & 0x0e) != 0x0e || nameOffset >= strings.size()) continue;  // debug entries; not N_SECT
        const char* text = reinterpret_cast<const char*>(strings.data() + nameOffset);
        // The length is capped at what remains of the string table, in case the last name has no
        // terminator.
        if (std::string_view(text, strnlen(text, strings.size() - nameOffset)) == name) return read64(bytes, entry + 8);
    }
    return 0;
}

std::span<const uint8_t> Slice::stream(uint32_t offset, uint32_t size) const {
    if (uint64_t(offset) + size > bytes.size()) throw LoadError("a dyld information stream runs past the file");
    return bytes.subspan(offset, size);
}

// Checks the magic, CPU type and file type before any load command is read. Commands it does not
// know are stepped over by their size.
Slice readSlice(std::span<const uint8_t> file, uint32_t cpuType) {
    Slice slice;
    slice.bytes = thinSlice(file, cpuType);
    const auto b = slice.bytes;
    if (read32(b, 0) != kMachMagic64) throw LoadError("the slice is not a 64-bit Mach-O file");
    slice.cpuType = read32(b, 4);
    if (slice.cpuType != cpuType) throw LoadError("the slice's CPU type is not the one asked for");
    slice.fileType = read32(b, 12);
    if (slice.fileType != kBundle) throw LoadError("the slice is not a bundle (MH_BUNDLE)");
    const uint32_t commands = read32(b, 16);
    size_t at = 32;  // after mach_header_64
    bool dyldInfo = false;
    for (uint32_t i = 0; i < commands; ++i) {
        const uint32_t cmd = read32(b, at), size = read32(b, at + 4);
        // A size below 8 could not hold the command's own two fields, and a size of 0 would keep
        // the walk on the same command.
        if (size < 8 || at + size > b.size()) throw LoadError("a load command runs past the file");
        switch (cmd) {
        case kSegment64: {
            // The protection is the initial one at 60, not the maximum at 56.
            Segment s{fixedName(b, at + 8), read64(b, at + 24), read64(b, at + 32), read64(b, at + 40),
                      read64(b, at + 48), read32(b, at + 60), read32(b, at + 68)};
            const uint32_t sectionCount = read32(b, at + 64);
            for (uint32_t k = 0; k < sectionCount; ++k) {
                // The section headers follow the 72-byte command directly, 80 bytes each. On disk
                // the section's name comes before its segment's, so the two are read in reverse
                // order below.
                const size_t sec = at + 72 + size_t(k) * 80;  // struct section_64
                slice.sections.push_back({fixedName(b, sec + 16), fixedName(b, sec), read64(b, sec + 32),
                                          read64(b, sec + 40), read32(b, sec + 48), read32(b, sec + 64)});
            }
            slice.segments.push_back(std::move(s));
            break;
        }
        case kLoadDylib:
        case kLoadWeakDylib: {
            // The offset counts from the command's start, and the name may run no further than the
            // command's end.
            const uint32_t nameOffset = read32(b, at + 8);
            if (nameOffset >= size) throw LoadError("a library's name lies outside its load command");
            const char* name = reinterpret_cast<const char*>(b.data() + at + nameOffset);
            slice.libraries.emplace_back(name, strnlen(name, size - nameOffset));
            break;
        }
        case kDyldInfoOnly:
        case kDyldInfo: {
            // Five pairs of offset and size: rebase, bind, weak bind, lazy bind and export.
            uint32_t v[10];
            for (int k = 0; k < 10; ++k) v[k] = read32(b, at + 8 + size_t(k) * 4);
            slice.dyld = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
            dyldInfo = true;
            break;
        }
        case kSymtab:
            slice.symbolOffset = read32(b, at + 8);
            slice.symbolCount = read32(b, at + 12);
            slice.stringOffset = read32(b, at + 16);
            slice.stringSize = read32(b, at + 20);
            break;
        // Fixups or exports stored this way are not in the opcode streams, so the slice is refused
        // before anything is mapped.
        case kChainedFixups:
        case kDyldExportsTrie:
            throw LoadError("the slice uses chained fixups (LC_DYLD_CHAINED_FIXUPS), which this loader does not read");
        default:
            break;  // symbol tables, signature, versions: nothing to do at run time
        }
        at += size;
    }
    // The rebases, imports and exports are all located through this command.
    if (!dyldInfo) throw LoadError("the slice has no LC_DYLD_INFO_ONLY");
    if (slice.segments.empty()) throw LoadError("the slice has no segments");
    return slice;
}

}  // namespace macho
