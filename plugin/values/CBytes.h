// The plug-in's own growable byte buffer, and the BLOB's host form: a handle
// in the parameter's handle cell or in the result cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

class C_TEXT;

class CBytes {
public:
    CBytes() = default;
    CBytes(const CBytes&) = delete;
    CBytes& operator=(const CBytes&) = delete;

    // A null handle leaves the buffer as it was; the host keeps its handle.
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    // Frees the handle the parameter held and stores a new one with the bytes.
    void toParamAtIndex(ParameterArray params, uint32_t index) const;
    // Stores a new handle with the bytes; the cell's old content is not looked at.
    void setReturn(ResultSlot result) const;

    // Null data changes nothing. A result past 4 GiB - 1 bytes is refused.
    void setBytes(const uint8_t* data, uint32_t length);
    void addBytes(const uint8_t* data, uint32_t length);

    // Null when empty. Valid until the buffer next changes.
    const uint8_t* getBytesPtr() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint32_t getBytesLength() const { return static_cast<uint32_t>(bytes_.size()); }
    // The next chunk of at most *size bytes; *size becomes what was granted.
    const uint8_t* getBytesPtrForSize(uint32_t* size);

    void toHexText(C_TEXT* text);
    void fromHexText(C_TEXT* text);
    void toB64Text(C_TEXT* text);
    void fromB64Text(C_TEXT* text);

private:
    PA_Handle newHandleWithBytes() const;
    void resize(size_t length);
    std::vector<uint8_t> regrown(size_t length) const;

    std::vector<uint8_t> bytes_;
    uint32_t readPosition_ = 0;
};
