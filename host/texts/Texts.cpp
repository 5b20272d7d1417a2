#include "texts/Texts.h"

#include <algorithm>
#include <new>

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
PA_Unistring makeText(const PA_Unichar* units, size_t length) {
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

void setUnistring(PA_Unistring* text, const PA_Unichar* zeroTerminated) {
    if (!text) return;
    // Copy before releasing: the new units may be the old ones.
    PA_Unistring copy = createUnistring(zeroTerminated);
    if (!copy.fString) return;  // no memory: the record keeps its text
    release(text->fString);
    text->fLength = copy.fLength;
    text->fString = copy.fString;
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
    return std::u16string(text.fString, static_cast<size_t>(text.fLength));
}

void fillTextRoutines(PA_HostRoutines& table) {
    table.CreateUnistring = createUnistring;
    table.SetUnistring = setUnistring;
    table.DisposeUnistring = disposeUnistring;
    table.ConvertCharsetToCharset = convertCharsetToCharset;
}

}  // namespace pwhost
