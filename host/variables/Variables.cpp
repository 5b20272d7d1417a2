#include "variables/Variables.h"

#include <cstring>
#include <vector>

#include "ledger/Ledger.h"
#include "memory/Memory.h"
#include "pictures/Pictures.h"
#include "texts/Texts.h"
#include "variables/Pointers.h"

namespace pwhost {

namespace {

const PA_Unichar kEmpty[] = {0};

// The handle a pointer variable's value is.
PA_Handle pointerHandle(const PA_Variable& v) { return reinterpret_cast<PA_Handle>(v.uValue.fPointer); }

// Bytes of the block of an array whose last element is lastElement; -1 when
// that does not fit a handle.
int64_t blockBytes(uint8_t kind, int64_t lastElement) {
    int64_t elements = lastElement + 1;
    int64_t bytes = kind == eVK_ArrayBoolean ? (elements + 7) / 8 : elements * static_cast<int64_t>(elementSize(kind));
    return bytes > INT32_MAX ? -1 : bytes;
}

// The array's block and its size in bytes, or null. The handle is asked for
// its size before it is read, so a disposed handle is never dereferenced.
char* blockOf(const PA_Variable& array, int32_t& bytes) {
    PA_Handle data = array.uValue.fArray.fData;
    bytes = data ? handleSize(data) : 0;
    return bytes > 0 ? *data : nullptr;
}

// How many elements the block really holds, whatever the record claims, so
// that nothing outside the block is touched.
int32_t elementsInBlock(const PA_Variable& array) {
    size_t size = elementSize(array.fType);
    int32_t bytes = 0;
    if (size == 0 || array.uValue.fArray.fNbElements < 0 || !blockOf(array, bytes)) return 0;
    int64_t fits = bytes / static_cast<int64_t>(size);
    int64_t claimed = int64_t(array.uValue.fArray.fNbElements) + 1;
    return static_cast<int32_t>(fits < claimed ? fits : claimed);
}

PA_Unistring* textAt(const PA_Variable& array, int32_t element) {
    return static_cast<PA_Unistring*>(elementAt(array, element));
}

// The storage a variable is known by in the ledger, or null when it owns none.
const void* ledgerKey(const PA_Variable& v) {
    if (isArrayKind(v.fType)) return v.uValue.fArray.fData;
    if (v.fType == eVK_Unistring) return v.uValue.fString.fString;
    return nullptr;
}

void listVariable(const PA_Variable& v) {
    if (const void* key = ledgerKey(v)) ledger().opened(Resource::Variable, key);
}

// Releases what elements first..last of an array own (texts, pictures).
void releaseElements(const PA_Variable& array, int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i) {
        if (array.fType == eVK_ArrayUnicode) {
            if (PA_Unistring* t = textAt(array, i)) disposeUnistring(t);
        } else if (array.fType == eVK_ArrayPicture) {
            if (auto* p = static_cast<PA_Picture*>(elementAt(array, i))) {
                releasePicture(*p);
                *p = nullptr;
            }
        }
    }
}

// For a boolean array whose element is known to lie within the block.
void setBit(const PA_Variable& array, int32_t element, bool value) {
    char* block = *array.uValue.fArray.fData;
    auto mask = static_cast<uint8_t>(1u << (element % 8));
    auto& byte = reinterpret_cast<uint8_t&>(block[element / 8]);
    byte = value ? (byte | mask) : (byte & ~mask);
}

// A setter may store element i of an array of this kind for 0 <= i <= count,
// and only inside the block.
bool storable(const PA_Variable& array, uint8_t kind, int32_t element) {
    if (array.fType != kind || element < 0 || element > array.uValue.fArray.fNbElements) return false;
    if (kind != eVK_ArrayBoolean) return element < elementsInBlock(array);
    int32_t bytes = 0;
    return blockOf(array, bytes) && element / 8 < bytes;
}

template <typename T>
void store(const PA_Variable& array, uint8_t kind, int32_t element, T value) {
    if (!storable(array, kind, element)) return;
    std::memcpy(elementAt(array, element), &value, sizeof value);
}

}  // namespace

bool isArrayKind(uint8_t kind) {
    switch (kind) {
        case eVK_ArrayReal:
        case eVK_ArrayInteger:
        case eVK_ArrayLongint:
        case eVK_ArrayDate:
        case eVK_ArrayPicture:
        case eVK_ArrayBoolean:
        case eVK_ArrayTime:
        case eVK_ArrayUnicode: return true;
        default: return false;
    }
}

size_t elementSize(uint8_t kind) {
    switch (kind) {
        case eVK_ArrayReal: return sizeof(double);
        case eVK_ArrayInteger: return sizeof(int16_t);
        case eVK_ArrayLongint: return sizeof(int32_t);
        case eVK_ArrayDate: return sizeof(PA_Date);
        case eVK_ArrayPicture: return sizeof(PA_Picture);
        case eVK_ArrayTime: return sizeof(int32_t);
        case eVK_ArrayUnicode: return sizeof(PA_Unistring);
        default: return 0;  // booleans are bits
    }
}

void* elementAt(const PA_Variable& array, int32_t element) {
    if (element < 0 || element >= elementsInBlock(array)) return nullptr;
    return *array.uValue.fArray.fData + static_cast<size_t>(element) * elementSize(array.fType);
}

bool booleanAt(const PA_Variable& array, int32_t element) {
    if (!storable(array, eVK_ArrayBoolean, element)) return false;
    return (static_cast<uint8_t>((*array.uValue.fArray.fData)[element / 8]) >> (element % 8)) & 1;
}

PA_Variable createVariable(uint8_t kind) {
    PA_Variable v;
    std::memset(&v, 0, sizeof v);
    v.fType = kind;
    if (isArrayKind(kind)) {
        // Element 0 always exists: zeroed, or an empty text for a text array.
        v.uValue.fArray.fData = newHandle(static_cast<int32_t>(blockBytes(kind, 0)));
        if (kind == eVK_ArrayUnicode)
            if (PA_Unistring* t = textAt(v, 0)) *t = createUnistring(kEmpty);
    } else if (kind == eVK_Unistring) {
        v.uValue.fString = createUnistring(kEmpty);
    }
    listVariable(v);
    return v;
}

void clearVariable(PA_Variable* variable) {
    if (!variable) return;
    PA_Variable& v = *variable;
    // A record the kit made itself is not in the ledger; its storage is.
    if (const void* key = ledgerKey(v)) ledger().closeIfLive(Resource::Variable, key);
    if (isArrayKind(v.fType)) {
        releaseElements(v, 0, elementsInBlock(v) - 1);
        disposeHandle(v.uValue.fArray.fData);
    } else {
        switch (v.fType) {
            case eVK_Unistring: disposeUnistring(&v.uValue.fString); break;
            case eVK_Picture: releasePicture(v.uValue.fPicture); break;
            case eVK_Blob: disposeHandle(v.uValue.fBlob.fHandle); break;
            case eVK_Pointer: disposeHandle(pointerHandle(v)); break;
            default: break;
        }
    }
    std::memset(&v.uValue, 0, sizeof v.uValue);
    v.fType = eVK_Undefined;
    v.fFiller = 0;
}

void resizeArray(PA_Variable* variable, int32_t lastElement) {
    if (!variable || !isArrayKind(variable->fType) || lastElement < 0) return;
    PA_Variable& v = *variable;
    PA_Array& a = v.uValue.fArray;
    int32_t old = a.fNbElements < 0 ? 0 : a.fNbElements;
    if (lastElement == a.fNbElements || !a.fData) return;
    int64_t bytes = blockBytes(v.fType, lastElement);
    if (bytes < 0) return;

    // Elements cut off are released only once the block has really shrunk.
    std::vector<PA_Unistring> cutTexts;
    std::vector<PA_Picture> cutPictures;
    for (int32_t i = lastElement + 1; i <= old; ++i) {
        if (PA_Unistring* t = v.fType == eVK_ArrayUnicode ? textAt(v, i) : nullptr) cutTexts.push_back(*t);
        if (auto* p = v.fType == eVK_ArrayPicture ? static_cast<PA_Picture*>(elementAt(v, i)) : nullptr)
            cutPictures.push_back(*p);
    }
    int32_t had = elementsInBlock(v);
    if (!setHandleSize(a.fData, static_cast<int32_t>(bytes))) return;  // no memory: the array stays as it was
    a.fNbElements = lastElement;
    for (PA_Unistring& t : cutTexts) disposeUnistring(&t);
    for (PA_Picture p : cutPictures) releasePicture(p);

    // New elements start empty: the grown part of the block is zeroed, texts
    // get empty texts, and bits left in the last byte by an earlier, larger
    // boolean array are cleared.
    if (v.fType == eVK_ArrayUnicode)
        for (int32_t i = had; i <= lastElement; ++i)
            if (PA_Unistring* t = textAt(v, i)) *t = createUnistring(kEmpty);
    if (v.fType == eVK_ArrayBoolean)
        for (int32_t i = old + 1; i <= lastElement && i / 8 == old / 8; ++i) setBit(v, i, false);
    if (a.fCurrent > lastElement) a.fCurrent = static_cast<int16_t>(lastElement);
}

void setStringInArray(PA_Variable array, int32_t element, PA_Unistring* text) {
    if (!text || !storable(array, eVK_ArrayUnicode, element)) return;
    PA_Unistring* slot = textAt(array, element);
    disposeUnistring(slot);
    *slot = *text;  // the array owns the text from now on
}

void setIntegerInArray(PA_Variable array, int32_t element, int16_t value) {
    store(array, eVK_ArrayInteger, element, value);
}
void setLongintInArray(PA_Variable array, int32_t element, int32_t value) {
    store(array, eVK_ArrayLongint, element, value);
}
void setRealInArray(PA_Variable array, int32_t element, double value) { store(array, eVK_ArrayReal, element, value); }
void setTimeInArray(PA_Variable array, int32_t element, int32_t seconds) {
    store(array, eVK_ArrayTime, element, seconds);
}
void setDateInArray(PA_Variable array, int32_t element, int16_t day, int16_t month, int16_t year) {
    store(array, eVK_ArrayDate, element, PA_Date{day, month, year});
}
void setBooleanInArray(PA_Variable array, int32_t element, char value) {
    if (storable(array, eVK_ArrayBoolean, element)) setBit(array, element, value != 0);
}

void setVariableText(PA_Variable* variable, const char16_t* zeroTerminated) {
    if (!variable || variable->fType != eVK_Unistring) return;
    const void* before = variable->uValue.fString.fString;
    setUnistring(&variable->uValue.fString, reinterpret_cast<const PA_Unichar*>(zeroTerminated));
    const void* after = variable->uValue.fString.fString;
    if (after == before) return;
    if (before) ledger().closed(Resource::Variable, before);
    ledger().opened(Resource::Variable, after);
}

namespace {

void clearService(EngineBlock& block) {
    clearVariable(static_cast<PA_Variable*>(block.fPtr1));
    block.fError = eER_NoErr;
}

}  // namespace

void serveVariables(Services& services) {
    services.add(EX_CLEAR_VARIABLE, clearService);
    servePointers(services);
}

}  // namespace pwhost
