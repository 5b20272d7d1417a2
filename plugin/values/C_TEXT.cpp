/*
 * Keeps one UTF-16 string as the only state. Host records are read and written through the kit's
 * string type, while UTF-8 callers go through the converters of TextConversion, so the platform's
 * conversion rules apply to them.
 */
#include "C_TEXT.h"

#include <utility>

#include "TextConversion.h"
#include "Unichars.h"

void C_TEXT::fromParamAtIndex(ParameterArray params, uint32_t index) {
    if (index == 0) return;
    setUTF16String(static_cast<const PA_Unistring*>(params[index - 1]));
}

void C_TEXT::toParamAtIndex(ParameterArray params, uint32_t index) const {
    if (index == 0) return;
    PA_SetUnistring(static_cast<PA_Unistring*>(params[index - 1]), unitsForHost(text_.c_str()));
}

void C_TEXT::setReturn(ResultSlot result) const {
    // The result cell holds the address of the host's text record for the result.
    auto* text = reinterpret_cast<PA_Unistring*>(static_cast<uintptr_t>(*result));
    // A cell holding 0 names no record, and nothing is set.
    if (text) PA_SetUnistring(text, unitsForHost(text_.c_str()));
}

void C_TEXT::setUTF16String(const CUTF16String& text) { text_ = text; }

void C_TEXT::setUTF16String(CUTF16String&& text) { text_ = std::move(text); }

void C_TEXT::setUTF16String(const char16_t* units, uint32_t count) {
    // A null pointer means empty text whatever the count says; the literal gives assign a valid
    // address for its zero units.
    if (!units) count = 0;
    text_.assign(units ? units : u"", count);
}

void C_TEXT::setUTF16String(const PA_Unistring* text) {
    // Exactly the record's length; the host's terminator is not relied on.
    if (!text || !text->fString || text->fLength <= 0) {
        // A missing record, a missing string and a length of 0 or less all replace the earlier
        // text with an empty one.
        text_.clear();
        return;
    }
    text_.assign(unitsOfHost(text->fString), static_cast<size_t>(text->fLength));
}

void C_TEXT::copyUTF16String(CUTF16String& target) const { target = text_; }

void C_TEXT::setUTF8String(const CUTF8String& text) { convertUTF8ToUTF16(text.data(), text.size(), text_); }

void C_TEXT::setUTF8String(const char* bytes, uint32_t length) {
    // Length 0 makes the converter clear the text, so null bytes empty it rather than leave it.
    if (!bytes) length = 0;
    convertUTF8ToUTF16(bytes, length, text_);
}

void C_TEXT::copyUTF8String(CUTF8String& target) const { convertUTF16ToUTF8(text_.data(), text_.size(), target); }

void C_TEXT::convertFromUTF8(const CUTF8String& from, CUTF16String& to) {
    convertUTF8ToUTF16(from.data(), from.size(), to);
}

void C_TEXT::convertToUTF8(const CUTF16String& from, CUTF8String& to) {
    convertUTF16ToUTF8(from.data(), from.size(), to);
}
