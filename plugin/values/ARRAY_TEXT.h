// A host text array parameter, element 0 included, as a list of UTF-16 texts.
#pragma once

#include <cstdint>
#include <vector>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"
#include "CUTF8String.h"

class ARRAY_TEXT {
public:
    ARRAY_TEXT() = default;
    ARRAY_TEXT(const ARRAY_TEXT&) = delete;
    ARRAY_TEXT& operator=(const ARRAY_TEXT&) = delete;

    // A variable that is not a text array reads as no elements.
    void fromParamAtIndex(ParameterArray params, uint32_t index);
    // An undefined variable becomes a text array; one of another kind is left alone.
    void toParamAtIndex(ParameterArray params, uint32_t index) const;

    // Entries, element 0 included.
    uint32_t getSize() const { return static_cast<uint32_t>(elements_.size()); }
    void setSize(uint32_t count) { elements_.resize(count); }

    void appendUTF16String(const CUTF16String& text);
    void appendUTF16String(const char16_t* zeroTerminated);
    void appendUTF16String(const char16_t* units, uint32_t count);
    void appendUTF16String(const PA_Unistring* text);
    // Bytes that cannot be converted append an empty text.
    void appendUTF8String(const CUTF8String& text);
    void appendUTF8String(const char* bytes, uint32_t length);

    // Element numbers not below getSize() are ignored.
    void setUTF16StringAtIndex(const CUTF16String& text, uint32_t element);
    void setUTF16StringAtIndex(const char16_t* units, uint32_t count, uint32_t element);
    void setUTF16StringAtIndex(const char16_t* zeroTerminated, uint32_t element);
    void copyUTF16StringAtIndex(CUTF16String& target, uint32_t element) const;
    void copyUTF8StringAtIndex(CUTF8String& target, uint32_t element) const;

    static void convertFromUTF8(const CUTF8String& from, CUTF16String& to);
    static void convertToUTF8(const CUTF16String& from, CUTF8String& to);

private:
    std::vector<CUTF16String> elements_;
};
