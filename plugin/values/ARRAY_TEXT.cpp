/*
 * Holds a host text array as UTF-16 strings of its own and converts to and from UTF-8 at the
 * edges. Loading copies the characters behind each host record into the list, so later edits don't
 * touch the host's texts. Storing creates a new host string for each entry. The append and set
 * methods in between work on the list alone.
 */
#include "ARRAY_TEXT.h"

#include "ArrayIO.h"
#include "TextConversion.h"
#include "Unichars.h"

namespace {

// A null pointer gives an empty text whatever the count, so an append still adds its entry.
CUTF16String unitsOf(const char16_t* units, size_t count) {
    return units ? CUTF16String(units, count) : CUTF16String();
}

// Exactly the record's length; the host's terminator is not relied on.
CUTF16String unitsOf(const PA_Unistring& text) {
    // The length is signed: without this test, -1 would become a huge size_t in the cast below.
    if (!text.fString || text.fLength <= 0) return {};
    return CUTF16String(unitsOfHost(text.fString), static_cast<size_t>(text.fLength));
}

struct TextElementForm {
    using Entry = CUTF16String;
    static constexpr uint8_t kind = eVK_ArrayUnicode;
    // The block holds records that point to their characters, so its size limits the number of
    // texts, not their length.
    static uint64_t recordsIn(uint64_t blockBytes) { return blockBytes / sizeof(PA_Unistring); }
    static Entry read(const char* block, size_t element) {
        PA_Unistring text;
        // This copies only the record; unitsOf then duplicates the characters it points to.
        std::memcpy(&text, block + element * sizeof(PA_Unistring), sizeof text);
        return unitsOf(text);
    }
    // The array owns the new record and disposes of the text it replaces.
    static void store(PA_Variable array, PA_long32 element, const Entry& entry) {
        PA_Unistring text = PA_CreateUnistring(unitsForHost(entry.c_str()));
        PA_SetStringInArray(array, element, &text);
    }
};

}  // namespace

void ARRAY_TEXT::fromParamAtIndex(ParameterArray params, uint32_t index) {
    ArrayIO::read<TextElementForm>(params, index, elements_);
}

void ARRAY_TEXT::toParamAtIndex(ParameterArray params, uint32_t index) const {
    ArrayIO::write<TextElementForm>(params, index, elements_);
}

void ARRAY_TEXT::appendUTF16String(const CUTF16String& text) { elements_.push_back(text); }

void ARRAY_TEXT::appendUTF16String(const char16_t* zeroTerminated) {
    elements_.push_back(zeroTerminated ? CUTF16String(zeroTerminated) : CUTF16String());
}

void ARRAY_TEXT::appendUTF16String(const char16_t* units, uint32_t count) {
    elements_.push_back(unitsOf(units, count));
}

void ARRAY_TEXT::appendUTF16String(const PA_Unistring* text) {
    elements_.push_back(text ? unitsOf(*text) : CUTF16String());
}

void ARRAY_TEXT::appendUTF8String(const CUTF8String& text) {
    CUTF16String converted;
    convertUTF8ToUTF16(text.data(), text.size(), converted);
    // The conversion fills a local string first, and the list grows only once it has returned.
    elements_.push_back(std::move(converted));
}

void ARRAY_TEXT::appendUTF8String(const char* bytes, uint32_t length) {
    CUTF16String text;
    // Null bytes skip the conversion but still append an empty text, so the entries after it keep
    // their numbers.
    if (bytes) convertUTF8ToUTF16(bytes, length, text);
    elements_.push_back(std::move(text));
}

void ARRAY_TEXT::setUTF16StringAtIndex(const CUTF16String& text, uint32_t element) {
    if (element < elements_.size()) elements_[element] = text;
}

void ARRAY_TEXT::setUTF16StringAtIndex(const char16_t* units, uint32_t count, uint32_t element) {
    // unitsOf builds a separate string before the assignment, so the units may lie inside the
    // element being replaced.
    if (element < elements_.size()) elements_[element] = unitsOf(units, count);
}

void ARRAY_TEXT::setUTF16StringAtIndex(const char16_t* zeroTerminated, uint32_t element) {
    if (element < elements_.size()) elements_[element] = zeroTerminated ? CUTF16String(zeroTerminated) : CUTF16String();
}

// For an element number out of range the target keeps its old text rather than being emptied.
void ARRAY_TEXT::copyUTF16StringAtIndex(CUTF16String& target, uint32_t element) const {
    if (element < elements_.size()) target = elements_[element];
}

void ARRAY_TEXT::copyUTF8StringAtIndex(CUTF8String& target, uint32_t element) const {
    if (element < elements_.size()) convertUTF16ToUTF8(elements_[element].data(), elements_[element].size(), target);
}

void ARRAY_TEXT::convertFromUTF8(const CUTF8String& from, CUTF16String& to) {
    convertUTF8ToUTF16(from.data(), from.size(), to);
}

void ARRAY_TEXT::convertToUTF8(const CUTF16String& from, CUTF8String& to) {
    convertUTF16ToUTF8(from.data(), from.size(), to);
}
