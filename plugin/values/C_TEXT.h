// A host text parameter or result, held as the host's UTF-16 code units.
#pragma once

#include <cstdint>

#include "4DPluginAPI.h"
#include "ParameterBlock.h"
#include "CUTF8String.h"

class C_TEXT {
public:
    C_TEXT() = default;
    C_TEXT(const C_TEXT&) = delete;
    C_TEXT& operator=(const C_TEXT&) = delete;

    void fromParamAtIndex(ParameterArray params, uint32_t index);
    // The host copies the text up to its first U+0000.
    void toParamAtIndex(ParameterArray params, uint32_t index) const;
    void setReturn(ResultSlot result) const;

    void setUTF16String(const CUTF16String& text);
    // Takes the string's storage: a text built in place is not copied again.
    void setUTF16String(CUTF16String&& text);
    void setUTF16String(const char16_t* units, uint32_t count);
    void setUTF16String(const PA_Unistring* text);
    void copyUTF16String(CUTF16String& target) const;

    // Bytes that cannot be converted leave the text as it was.
    void setUTF8String(const CUTF8String& text);
    void setUTF8String(const char* bytes, uint32_t length);
    void copyUTF8String(CUTF8String& target) const;

    // Valid until the text next changes; followed by a zero unit.
    const char16_t* getUTF16StringPtr() const { return text_.c_str(); }
    uint32_t getUTF16Length() const { return static_cast<uint32_t>(text_.size()); }

    static void convertFromUTF8(const CUTF8String& from, CUTF16String& to);
    static void convertToUTF8(const CUTF16String& from, CUTF8String& to);

private:
    CUTF16String text_;
};
