#include "CBytes.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint64_t kMaxLength = std::numeric_limits<uint32_t>::max();

// Every copy into or out of the buffer goes through the kit's PA_MoveBlock,
// whose length is a signed 32-bit number: a longer copy goes in pieces, in
// the order that keeps overlapping blocks right. No address, no copy.
void moveBytes(const void* source, void* destination, size_t length) {
    if (!source || !destination) return;
    constexpr size_t kPiece = size_t{1} << 30;
    const auto* from = static_cast<const char*>(source);
    auto* to = static_cast<char*>(destination);
    const bool backwards = to > from && to < from + length;
    for (size_t done = 0; done < length;) {
        const size_t n = std::min(kPiece, length - done);
        const size_t at = backwards ? length - done - n : done;
        PA_MoveBlock(const_cast<char*>(from + at), to + at, static_cast<PA_long32>(n));
        done += n;
    }
}

}  // namespace

void CBytes::fromParamAtIndex(ParameterArray params, uint32_t index) {
    if (index == 0) return;
    PA_Handle handle = *static_cast<PA_Handle*>(params[index - 1]);
    if (!handle) return;
    int32_t size = std::max<int32_t>(PA_GetHandleSize(handle), 0);
    resize(static_cast<size_t>(size));
    // Locked only for the copy. With no address from the host nothing is copied.
    char* address = PA_LockHandle(handle);
    moveBytes(address, bytes_.data(), bytes_.size());
    PA_UnlockHandle(handle);
}

PA_Handle CBytes::newHandleWithBytes() const {
    PA_Handle handle = PA_NewHandle(static_cast<int32_t>(bytes_.size()));
    if (!bytes_.empty()) {
        char* address = PA_LockHandle(handle);
        moveBytes(bytes_.data(), address, bytes_.size());
        PA_UnlockHandle(handle);
    }
    return handle;
}

void CBytes::toParamAtIndex(ParameterArray params, uint32_t index) const {
    if (index == 0) return;
    // Host handle sizes are signed 32-bit: a larger buffer cannot be handed
    // over, and the parameter keeps its BLOB.
    if (bytes_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
    auto* cell = static_cast<PA_Handle*>(params[index - 1]);
    if (*cell) PA_DisposeHandle(*cell);
    *cell = newHandleWithBytes();
}

void CBytes::setReturn(ResultSlot result) const {
    if (bytes_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
    *result = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(newHandleWithBytes()));
}

// The bytes in new storage of `length` bytes, with room to grow: appending
// byte by byte is common.
std::vector<uint8_t> CBytes::regrown(size_t length) const {
    std::vector<uint8_t> grown;
    grown.reserve(std::max(length, std::min<size_t>(bytes_.capacity() * 2, kMaxLength)));
    grown.assign(bytes_.begin(), bytes_.end());
    grown.resize(length);
    return grown;
}

void CBytes::resize(size_t length) {
    if (length <= bytes_.capacity())
        bytes_.resize(length);
    else
        bytes_ = regrown(length);
}

void CBytes::setBytes(const uint8_t* data, uint32_t length) {
    if (!data) return;
    if (length <= bytes_.size()) {
        // The source may lie inside the buffer; the move handles overlap.
        moveBytes(data, bytes_.data(), length);
        bytes_.resize(length);
        return;
    }
    // Into new storage, so a source inside the old buffer stays readable and
    // a failed allocation leaves the buffer as it was.
    std::vector<uint8_t> fresh(length);
    moveBytes(data, fresh.data(), length);
    bytes_.swap(fresh);
}

void CBytes::addBytes(const uint8_t* data, uint32_t length) {
    if (!data || length == 0) return;
    size_t old = bytes_.size();
    if (old + uint64_t{length} > kMaxLength) return;
    if (old + length <= bytes_.capacity()) {
        bytes_.resize(old + length);
        moveBytes(data, bytes_.data() + old, length);
        return;
    }
    // The source may lie inside the old storage, which stays until the copy is done.
    std::vector<uint8_t> grown = regrown(old + length);
    moveBytes(data, grown.data() + old, length);
    bytes_.swap(grown);
}

const uint8_t* CBytes::getBytesPtrForSize(uint32_t* size) {
    if (!size) return nullptr;
    // In 64 bits, so that buffers of 2 GiB and more are served too.
    int64_t remaining = static_cast<int64_t>(bytes_.size()) - static_cast<int64_t>(readPosition_);
    if (remaining <= 0) {
        *size = 0;
        return nullptr;
    }
    if (*size > remaining) *size = static_cast<uint32_t>(remaining);
    const uint8_t* chunk = bytes_.data() + readPosition_;
    readPosition_ += *size;
    return chunk;
}
