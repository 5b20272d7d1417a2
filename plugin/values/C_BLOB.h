// A host BLOB parameter or result: holds one CBytes and hands every operation to it.
#pragma once

#include <cstdint>

#include "CBytes.h"

class C_BLOB {
public:
    // Has to be declared, because the deleted copy constructor below would otherwise suppress the
    // implicit one.
    C_BLOB() = default;
    // With copying deleted there is no implicit move either, so wrappers are passed by reference
    // or pointer.
    C_BLOB(const C_BLOB&) = delete;
    C_BLOB& operator=(const C_BLOB&) = delete;

    void fromParamAtIndex(ParameterArray params, uint32_t index) { bytes_.fromParamAtIndex(params, index); }
    void toParamAtIndex(ParameterArray params, uint32_t index) const { bytes_.toParamAtIndex(params, index); }
    void setReturn(ResultSlot result) const { bytes_.setReturn(result); }

    void setBytes(const uint8_t* data, uint32_t length) { bytes_.setBytes(data, length); }
    void addBytes(const uint8_t* data, uint32_t length) { bytes_.addBytes(data, length); }
    const uint8_t* getBytesPtr() const { return bytes_.getBytesPtr(); }
    uint32_t getBytesLength() const { return bytes_.getBytesLength(); }
    // Needs a non-const wrapper; code holding a const reference uses getBytesPtr and
    // getBytesLength instead.
    const uint8_t* getBytesPtrForSize(uint32_t* size) { return bytes_.getBytesPtrForSize(size); }

    // The four conversions pass the text pointer on untested.
    void toHexText(C_TEXT* text) { bytes_.toHexText(text); }
    void fromHexText(C_TEXT* text) { bytes_.fromHexText(text); }
    void toB64Text(C_TEXT* text) { bytes_.toB64Text(text); }
    void fromB64Text(C_TEXT* text) { bytes_.fromB64Text(text); }

private:
    CBytes bytes_;
};
