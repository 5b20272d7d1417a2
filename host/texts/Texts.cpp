#include "texts/Texts.h"

#include <algorithm>
#include <new>

#include "ledger/Errors.h"
#include "ledger/Ledger.h"
#include "memory/FaultInjection.h"
#include "texts/Charsets.h"

namespace pwhost {

namespace {

size_t unitsBeforeZero(const PA_Unichar* units) {
    size_t n = 0;
    if (units)
        while (units[n] != 0) ++n;
    return n;
}

// A host text holding exactly these units, followed by a zero unit. When the
// host has no memory the text is empty and has no storage.
template <typename Unit>
PA_Unistring makeText(const Unit* units, size_t length) {
    PA_Unistring text{};
    if (allocationShouldFail()) return text;
    auto* storage = new (std::nothrow) PA_Unichar[length + 1];
    if (!storage) return text;
    std::copy(units, units + length, storage);
    storage[length] = 0;
    text.fLength = static_cast<int32_t>(length);
    text.fString = storage;
    ledger().opened(Resource::Text, storage);
    return text;
}

void release(PA_Unichar* storage) {
    // Only live storage is freed; the ledger notes any other as a fault.
    if (storage && ledger().closed(Resource::Text, storage)) delete[] storage;
}

}  // namespace

PA_Unistring createUnistring(const PA_Unichar* zeroTerminated) {
    return makeText(zeroTerminated, unitsBeforeZero(zeroTerminated));
}

bool setUnistring(PA_Unistring* text, const PA_Unichar* zeroTerminated) {
    if (!text) return false;
    // Copy before releasing: the new units may be the old ones.
    PA_Unistring copy = createUnistring(zeroTerminated);
    if (!copy.fString) return false;  // no memory: the record keeps its text
    release(text->fString);
    text->fLength = copy.fLength;
    text->fString = copy.fString;
    return true;
}

void disposeUnistring(PA_Unistring* text) {
    if (!text) return;
    release(text->fString);
    text->fLength = 0;
    text->fString = nullptr;
}

PA_Unistring newText(std::u16string_view units) { return makeText(units.data(), units.size()); }

std::u16string textUnits(const PA_Unistring& text) {
    if (!text.fString || text.fLength <= 0) return {};
    return std::u16string(text.fString, text.fString + text.fLength);
}

namespace {

// The units come by address in the handle member; the text is answered in fUniString1.
const PA_Unichar* unitsIn(const EngineBlock& block) { return reinterpret_cast<const PA_Unichar*>(block.fHandle); }

void createService(EngineBlock& block) {
    block.fUniString1 = createUnistring(unitsIn(block));
    block.fError = block.fUniString1.fString ? eER_NoErr : eER_NotEnoughMemory;
}

// fUniString1 brings the record and takes it back as it now is.
void setService(EngineBlock& block) {
    block.fError = setUnistring(&block.fUniString1, unitsIn(block)) ? eER_NoErr : eER_NotEnoughMemory;
}

void disposeService(EngineBlock& block) {
    disposeUnistring(&block.fUniString1);
    block.fError = eER_NoErr;
}

void convertService(EngineBlock& block) {
    block.fParam3 = convertCharsetToCharset(static_cast<const char*>(block.fPtr1), static_cast<int32_t>(block.fParam1),
                                            static_cast<int32_t>(block.fParam2), static_cast<char*>(block.fPtr2),
                                            static_cast<int32_t>(block.fParam3), static_cast<int32_t>(block.fParam4));
    answerLastError(block);
}

}  // namespace

void serveTexts(Services& services) {
    services.add(EX_CREATE_UNISTRING, createService);
    services.add(EX_SET_UNISTRING, setService);
    services.add(EX_DISPOSE_UNISTRING, disposeService);
    services.add(EX_CONVERT_CHARSET_TO_CHARSET, convertService);
}

}  // namespace pwhost
