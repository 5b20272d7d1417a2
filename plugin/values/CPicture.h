// A host picture held by the plug-in, with what is derived from it: the
// number of representations, which type name leads to which representation,
// and the encoded bytes of the representation fetched last.
#pragma once

#include <cstdint>
#include <map>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"
#include "CBytes.h"
#include "CUTF8String.h"

class CPicture {
public:
    CPicture();
    ~CPicture();
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    // Takes a reference of its own; the caller keeps its reference. None, or
    // the picture already held, changes nothing.
    void setPicture(PA_Picture picture);
    // The held picture; it stays this object's.
    PA_Picture getPicture() const { return picture_; }
    uint32_t getCount() const { return count_; }
    void setBytes(const uint8_t* bytes, uint32_t length);

    void fromParamAtIndex(ParameterArray params, uint32_t index);
    // The parameter's cell gets a reference of the held picture; a different
    // picture it held is released first.
    void toParamAtIndex(ParameterArray params, uint32_t index) const;
    // A new reference of the held picture, which the host takes over.
    void setReturn(ResultSlot result) const;

    // The encoded bytes of the representation carrying that type name, names
    // matched by exact bytes; none (0) when there is no such representation or
    // its bytes cannot be fetched. Valid until another representation is
    // fetched, the picture changes or this object goes.
    const uint8_t* getBytesPtr(const CUTF8String* type);
    uint32_t getBytesLength(const CUTF8String* type);

    // Host commands. None of them changes this object except fromFileAtPath;
    // the pictures they give belong to the caller.
    void fromFileAtPath(const CUTF8String* path);
    PA_Picture createCopy(const char* type) const;
    PA_Picture createGrayScale() const;
    void getSize(uint32_t& width, uint32_t& height) const;
    PA_Picture createThumbnail(uint32_t width, uint32_t height) const;

private:
    void _GetCount();
    bool loadImageOfType(const CUTF8String* type);

    std::map<CUTF8String, uint32_t> typeMap_;  // name -> first representation (from 1) carrying it
    PA_Picture picture_;
    uint32_t count_ = 0;
    CUTF8String loadedType_;
    uint32_t loadedIndex_ = 0;  // 0: nothing fetched
    CBytes loadedBytes_;
};
