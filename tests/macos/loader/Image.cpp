/*
 * Reserves one block of memory from the lowest to the highest mapped segment, copies each
 * segment's file bytes into place and translates unslid addresses into that block. All segments
 * share one slide, so the distances between them stay as linked. The block starts writable and not
 * executable: rebases and binds are written through at, and protect must come after the last such
 * write and before the first call into the slice. The initialiser list is read after the rebases,
 * because it takes the slide back off pointers that already carry it.
 */
#include "Image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace macho {

namespace {
constexpr uint32_t kSegmentReadOnly = 0x10;  // SG_READ_ONLY: read-only once the fixups are done
}

Image::Image(const Slice& slice) {
    // Starts at the maximum so that min works; with no segment to map it stays above high_ and the
    // check below throws.
    low_ = UINT64_MAX;
    for (const Segment& s : slice.segments) {
        if (s.name == "__LINKEDIT" || s.size == 0) continue;  // read from the file, never at run time
        low_ = std::min(low_, s.address);
        high_ = std::max(high_, s.address + s.size);
        if (s.name == "__TEXT") textAddress_ = s.address;
    }
    if (low_ >= high_) throw LoadError("the slice has nothing to map");
    // Anonymous pages start as zeros, which supplies the part of a segment beyond its file bytes.
    void* p = mmap(nullptr, high_ - low_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw LoadError("no memory to map the slice");
    base_ = static_cast<uint8_t*>(p);
#if defined(__SANITIZE_ADDRESS__)
    // The slice's globals hold its heap memory: the leak check reads them as roots.
    __lsan_register_root_region(p, high_ - low_);
#endif
    slide_ = reinterpret_cast<uint64_t>(base_) - low_;
    for (const Segment& s : slice.segments) {
        if (s.name == "__LINKEDIT" || s.fileSize == 0) continue;
        if (s.fileSize > s.size || s.fileOffset + s.fileSize > slice.bytes.size())
            throw LoadError("segment " + s.name + " runs past the file");
        std::memcpy(at(s.address, s.fileSize), slice.bytes.data() + s.fileOffset, s.fileSize);
    }
}

uint8_t* Image::at(uint64_t address, uint64_t size) const {
    // Subtracting avoids a sum that could overflow. With high_ at 0x5000, 8 bytes at 0x4ffc fail
    // because only 4 remain. Gaps between segments are inside the block and pass.
    if (address < low_ || address > high_ || size > high_ - address)
        throw LoadError("an address outside the slice's segments: " + std::to_string(address));
    return base_ + (address - low_);
}

void Image::protect(const Slice& slice) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    for (const Segment& s : slice.segments) {
        if (s.name == "__LINKEDIT" || s.size == 0) continue;
        int prot = 0;
        if (s.protection & 1) prot |= PROT_READ;
        // The flag overrides the write bit that such a segment carries for its fixups.
        if ((s.protection & 2) && !(s.flags & kSegmentReadOnly)) prot |= PROT_WRITE;
        if (s.protection & 4) prot |= PROT_EXEC;
        // mprotect takes only a page-aligned start.
        if (s.address % page != 0) throw LoadError("segment " + s.name + " does not start on a page");
        if (mprotect(at(s.address, s.size), s.size, prot) != 0)
            throw LoadError("cannot protect segment " + s.name);
    }
}

std::vector<uint64_t> initialisers(const Slice& slice, const Image& image) {
    constexpr uint32_t kModInitPointers = 0x9, kInitOffsets = 0x16;
    std::vector<uint64_t> out;
    for (const Section& s : slice.sections) {
        const uint32_t type = s.flags & 0xff;
        if (type == kModInitPointers) {
            for (uint64_t i = 0; i + 8 <= s.size; i += 8) {
                uint64_t pointer;
                std::memcpy(&pointer, image.at(s.address + i, 8), 8);
                // Taking the slide off makes both kinds of section answer unslid addresses, which
                // the caller passes to Image::at.
                out.push_back(pointer - image.slide());  // already rebased
            }
        } else if (type == kInitOffsets) {
            for (uint64_t i = 0; i + 4 <= s.size; i += 4) {
                uint32_t offset;
                std::memcpy(&offset, image.at(s.address + i, 4), 4);
                out.push_back(image.textAddress() + offset);
            }
        }
    }
    return out;
}

}  // namespace macho
