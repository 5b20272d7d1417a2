// A host picture parameter or result: holds one CPicture and hands every
// operation to it.
#pragma once

#include <cstdint>

#include "CPicture.h"

// Copying is deleted, so the wrapper's CPicture cannot be duplicated by passing the wrapper by
// value; hand it on by reference.
class C_PICTURE {
public:
    C_PICTURE() = default;
    C_PICTURE(const C_PICTURE&) = delete;
    C_PICTURE& operator=(const C_PICTURE&) = delete;

    // Nothing here retains or disposes of the handle: its ownership is whatever CPicture makes of
    // it.
    void setPicture(PA_Picture picture) { picture_.setPicture(picture); }
    PA_Picture getPicture() const { return picture_.getPicture(); }
    void setBytes(const uint8_t* bytes, uint32_t length) { picture_.setBytes(bytes, length); }

    // No index check is made here, unlike the number and text wrappers, which return on index 0
    // themselves; CPicture receives the index as given.
    void fromParamAtIndex(ParameterArray params, uint32_t index) { picture_.fromParamAtIndex(params, index); }
    void toParamAtIndex(ParameterArray params, uint32_t index) const { picture_.toParamAtIndex(params, index); }
    void setReturn(ResultSlot result) const { picture_.setReturn(result); }

    // Neither byte getter is const, so they cannot be called through a const C_PICTURE.
    const uint8_t* getBytesPtr(const CUTF8String* type) { return picture_.getBytesPtr(type); }
    uint32_t getBytesLength(const CUTF8String* type) { return picture_.getBytesLength(type); }

    void fromFileAtPath(const CUTF8String* path) { picture_.fromFileAtPath(path); }
    // The three copies differ only in the extension handed to createCopy, written with its leading
    // dot.
    PA_Picture createCopyPNG() const { return picture_.createCopy(".png"); }
    PA_Picture createCopyJPG() const { return picture_.createCopy(".jpg"); }
    PA_Picture createCopyTIF() const { return picture_.createCopy(".tif"); }
    PA_Picture createGrayScale() const { return picture_.createGrayScale(); }
    void getSize(uint32_t& width, uint32_t& height) const { picture_.getSize(width, height); }
    PA_Picture createThumbnail(uint32_t width, uint32_t height) const {
        return picture_.createThumbnail(width, height);
    }

private:
    CPicture picture_;
};
