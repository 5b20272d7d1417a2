// The parts of a Mach-O file that the loader reads: one slice of a universal
// file, its segments and sections, the libraries it names and where dyld's
// fixup and export information lies. Only what the macOS plug-in uses is
// read; anything else it might hold is refused by name.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace macho {

struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr uint32_t kCpuX86_64 = 0x01000007;
constexpr uint32_t kCpuArm64 = 0x0100000c;

struct Segment {
    std::string name;
    uint64_t address, size, fileOffset, fileSize;
    uint32_t protection;  // VM_PROT_READ 1, WRITE 2, EXECUTE 4
    uint32_t flags;
};

struct Section {
    std::string segment, name;
    uint64_t address, size;
    uint32_t offset, flags;
};

// LC_DYLD_INFO_ONLY: offsets and sizes in the slice's file of each stream.
struct DyldInfo {
    uint32_t rebaseOffset = 0, rebaseSize = 0, bindOffset = 0, bindSize = 0, weakBindOffset = 0, weakBindSize = 0,
             lazyBindOffset = 0, lazyBindSize = 0, exportOffset = 0, exportSize = 0;
};

struct Slice {
    std::span<const uint8_t> bytes;  // the thin Mach-O file
    uint32_t cpuType = 0;
    uint32_t fileType = 0;
    std::vector<Segment> segments;  // in load-command order: fixups name them by index
    std::vector<Section> sections;
    std::vector<std::string> libraries;  // LC_LOAD_DYLIB, ordinal 1 first
    DyldInfo dyld;
    uint32_t symbolOffset = 0, symbolCount = 0, stringOffset = 0, stringSize = 0;  // LC_SYMTAB

    const Section* section(std::string_view segment, std::string_view name) const;
    uint64_t headerAddress() const;
    // The address (unslid) of a symbol the slice defines, from its symbol
    // table, exported or not; 0 when it has none of that name.
    uint64_t symbolAddress(std::string_view name) const;  // __TEXT's, where the Mach header lies: image offsets count from it
    std::span<const uint8_t> stream(uint32_t offset, uint32_t size) const;  // bytes of the file, checked
};

// The CPU type of an architecture's name ("x86_64", "arm64"); 0 when unknown.
uint32_t cpuTypeOf(std::string_view arch);

// The slice for cpuType of a universal (or thin) file, parsed.
Slice readSlice(std::span<const uint8_t> file, uint32_t cpuType);

// Little-endian reads inside a span, checked.
uint32_t read32(std::span<const uint8_t> bytes, size_t at);
uint64_t read64(std::span<const uint8_t> bytes, size_t at);
uint16_t read16(std::span<const uint8_t> bytes, size_t at);

// LEB128 numbers of dyld's opcode streams; at moves past the number.
uint64_t readUleb(std::span<const uint8_t> bytes, size_t& at);
int64_t readSleb(std::span<const uint8_t> bytes, size_t& at);

}  // namespace macho
