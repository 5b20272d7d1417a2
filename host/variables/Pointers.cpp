#include "variables/Pointers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "ledger/Ledger.h"
#include "memory/Memory.h"
#include "pictures/Pictures.h"
#include "texts/Texts.h"
#include "variables/Variables.h"

namespace pwhost {

namespace {

std::atomic<bool> gCompiled{false};

// The mutex guards the other members. Keeping tags apart from values lets a name have an identity
// while it has no value.
struct Registry {
    std::mutex mutex;
    std::map<std::string, int32_t> tags;  // name -> tag, kept once given out
    std::map<int32_t, PA_Variable> values;  // tag -> value, for defined variables
    std::map<std::pair<int16_t, int16_t>, uint8_t> fieldKinds;
    int32_t nextTag = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

constexpr size_t kNameBytes = sizeof(PointerBlock{}.uValue.fVariable.fName) - 1;

std::string shortName(std::string_view name) { return std::string(name.substr(0, kNameBytes)); }

// The caller holds the mutex. emplace leaves a known name alone, so nextTag moves on only for a
// new one: the first name gets 1, the second 2, and the first asked again still gets 1.
int32_t tagFor(Registry& r, const std::string& name) {
    auto [it, added] = r.tags.emplace(name, r.nextTag);
    if (added) ++r.nextTag;
    return it->second;
}

PA_Variable undefinedValue() {
    PA_Variable v;
    std::memset(&v, 0, sizeof v);
    v.fType = eVK_Undefined;
    return v;
}

// A short value in a record whose union has no member of its own for it:
// the first two bytes, as the host keeps an integer.
void storeShort(PA_Variable& v, const void* from) { std::memcpy(&v.uValue, from, sizeof(short)); }

// Copied out: the records are packed, and a reference to a member of one
// would not be aligned.
int32_t tagOf(const PointerBlock& p) { return p.uValue.fVariable.fTag; }

bool isTableFieldRecord(const PointerBlock& p) {
    return p.fClass == ePC_TableField && p.uValue.fTableField.fTable > 0 && p.uValue.fTableField.fField >= 0;
}

// The kind of one element of an array kind.
uint8_t elementKind(uint8_t arrayKind) {
    switch (arrayKind) {
        case eVK_ArrayReal: return eVK_Real;
        case eVK_ArrayInteger: return eVK_Integer;
        case eVK_ArrayLongint: return eVK_Longint;
        case eVK_ArrayDate: return eVK_Date;
        case eVK_ArrayBoolean: return eVK_Boolean;
        case eVK_ArrayTime: return eVK_Time;
        case eVK_ArrayUnicode: return eVK_Unistring;
        case eVK_ArrayPicture: return eVK_Picture;
        default: return eVK_Undefined;
    }
}

// Elements run from 0 to fNbElements inclusive. Boolean arrays skip the elementAt test because
// packed bits have no address and it would answer null; booleanAt checks the block itself.
bool hasElement(const PA_Variable& array, int32_t element) {
    return isArrayKind(array.fType) && element >= 0 && element <= array.uValue.fArray.fNbElements &&
           (array.fType == eVK_ArrayBoolean || elementAt(array, element));
}

// Element `element` of an array as a variable of its own, owned by the caller.
PA_Variable elementValue(const PA_Variable& array, int32_t element) {
    PA_Variable v = undefinedValue();
    if (!hasElement(array, element)) return v;
    const void* at = elementAt(array, element);
    switch (array.fType) {
        case eVK_ArrayBoolean: v.uValue.fBoolean = booleanAt(array, element) ? 1 : 0; break;
        case eVK_ArrayReal: std::memcpy(&v.uValue.fReal, at, sizeof v.uValue.fReal); break;
        case eVK_ArrayInteger: storeShort(v, at); break;
        case eVK_ArrayLongint: std::memcpy(&v.uValue.fLongint, at, sizeof v.uValue.fLongint); break;
        case eVK_ArrayTime: std::memcpy(&v.uValue.fTime, at, sizeof v.uValue.fTime); break;
        case eVK_ArrayDate: std::memcpy(&v.uValue.fDate, at, sizeof v.uValue.fDate); break;
        case eVK_ArrayUnicode: {
            v.uValue.fString = newText(textUnits(*static_cast<const PA_Unistring*>(at)));
            ledger().opened(Resource::Variable, v.uValue.fString.fString);
            break;
        }
        case eVK_ArrayPicture:
            v.uValue.fPicture = duplicatePicture(*static_cast<const PA_Picture*>(at), 0);
            break;
        default: return v;
    }
    v.fType = elementKind(array.fType);
    return v;
}

PA_Variable copyArray(const PA_Variable& source) {
    PA_Variable copy = createVariable(source.fType);
    int32_t last = source.uValue.fArray.fNbElements;
    if (last < 0 || !source.uValue.fArray.fData) return copy;
    resizeArray(&copy, last);
    if (copy.uValue.fArray.fNbElements != last) return copy;  // no memory: an empty array
    if (source.fType == eVK_ArrayUnicode || source.fType == eVK_ArrayPicture) {
        for (int32_t i = 0; i <= last; ++i) {
            if (source.fType == eVK_ArrayUnicode) {
                if (const void* at = elementAt(source, i)) {
                    PA_Unistring t = newText(textUnits(*static_cast<const PA_Unistring*>(at)));
                    setStringInArray(copy, i, &t);
                }
            } else if (auto* at = static_cast<PA_Picture*>(elementAt(source, i))) {
                *static_cast<PA_Picture*>(elementAt(copy, i)) = duplicatePicture(*at, 0);
            }
        }
    } else {
        int32_t bytes = std::min(handleSize(source.uValue.fArray.fData), handleSize(copy.uValue.fArray.fData));
        if (bytes > 0) moveBlock(*source.uValue.fArray.fData, *copy.uValue.fArray.fData, static_cast<size_t>(bytes));
    }
    copy.uValue.fArray.fCurrent = source.uValue.fArray.fCurrent;
    return copy;
}

PA_Handle copyHandle(PA_Handle handle) { return handle ? newHandle(handleBytes(handle)) : nullptr; }

}  // namespace

PA_Variable copyVariable(const PA_Variable& variable) {
    if (isArrayKind(variable.fType)) return copyArray(variable);
    PA_Variable copy = variable;
    switch (variable.fType) {
        case eVK_Unistring:
            copy.uValue.fString = newText(textUnits(variable.uValue.fString));
            ledger().opened(Resource::Variable, copy.uValue.fString.fString);
            break;
        case eVK_Blob: copy.uValue.fBlob.fHandle = copyHandle(variable.uValue.fBlob.fHandle); break;
        case eVK_Pointer:
            copy.uValue.fPointer =
                reinterpret_cast<PA_Pointer*>(copyHandle(reinterpret_cast<PA_Handle>(variable.uValue.fPointer)));
            break;
        case eVK_Picture:
            copy.uValue.fPicture =
                variable.uValue.fPicture ? duplicatePicture(variable.uValue.fPicture, 0) : nullptr;
            break;
        default: break;  // the value is in the record
    }
    return copy;
}

void setCompiled(bool compiled) { gCompiled.store(compiled); }
bool isCompiled() { return gCompiled.load(); }

void setVariable(std::string_view name, PA_Variable value) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto [it, added] = r.values.emplace(tagFor(r, shortName(name)), value);
    if (added) return;
    // The old value is cleared before it is overwritten, so the new one must not share storage
    // with it. The tag is unchanged, so existing pointers now reach the new value.
    clearVariable(&it->second);
    it->second = value;
}

void removeVariable(std::string_view name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto tag = r.tags.find(shortName(name));
    if (tag == r.tags.end()) return;
    auto it = r.values.find(tag->second);
    if (it == r.values.end()) return;
    clearVariable(&it->second);
    // Only the value goes. The name keeps its tag, so pointers made earlier read as undefined and
    // work again once the name is redefined.
    r.values.erase(it);
}

void removeAllVariables() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& [tag, value] : r.values) clearVariable(&value);
    r.values.clear();
}

// The two calls lock one after the other, never nested. Asking for an unknown name gives it a tag
// but defines no value.
PA_Variable variableValue(std::string_view name) {
    PointerBlock p = pointerToVariable(name);
    return pointerValue(&p);
}

void setFieldKind(int16_t table, int16_t field, uint8_t kind) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.fieldKinds[{table, field}] = kind;
}

PointerBlock pointerToVariable(std::string_view name, int32_t element) {
    PointerBlock p;
    std::memset(&p, 0, sizeof p);
    p.fClass = ePC_Variable;
    std::string shortened = shortName(name);
    std::memcpy(p.uValue.fVariable.fName, shortened.data(), shortened.size());
    p.uValue.fVariable.fIndice = element < 0 ? -1 : element;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    p.uValue.fVariable.fTag = tagFor(r, shortened);
    return p;
}

PointerBlock pointerToTable(int16_t table) { return pointerToField(table, 0); }

PointerBlock pointerToField(int16_t table, int16_t field) {
    PointerBlock p;
    std::memset(&p, 0, sizeof p);
    p.fClass = ePC_TableField;
    p.uValue.fTableField.fTable = table;
    p.uValue.fTableField.fField = field;
    return p;
}

PA_Variable newPointerVariable(const PointerBlock& pointer) {
    PA_Variable v = undefinedValue();
    v.fType = eVK_Pointer;
    v.uValue.fPointer = reinterpret_cast<PA_Pointer*>(
        newHandle(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&pointer), sizeof pointer)));
    return v;
}

int32_t pointerKind(const PointerBlock* pointer) {
    if (!pointer) return ePK_InvalidPointer;
    if (pointer->fClass == ePC_Variable) return ePK_PointerToVariable;
    if (!isTableFieldRecord(*pointer)) return ePK_InvalidPointer;
    return pointer->uValue.fTableField.fField == 0 ? ePK_PointerToTable : ePK_PointerToField;
}

int32_t pointerValueKind(const PointerBlock* pointer) {
    switch (pointerKind(pointer)) {
        case ePK_PointerToVariable: {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            auto it = r.values.find(tagOf(*pointer));
            if (it == r.values.end()) return eVK_Undefined;
            int32_t element = pointer->uValue.fVariable.fIndice;
            if (element < 0) return it->second.fType;
            return hasElement(it->second, element) ? elementKind(it->second.fType) : uint8_t{eVK_Undefined};
        }
        case ePK_PointerToField: {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            const std::pair<int16_t, int16_t> field{static_cast<int16_t>(pointer->uValue.fTableField.fTable),
                                                    static_cast<int16_t>(pointer->uValue.fTableField.fField)};
            auto it = r.fieldKinds.find(field);
            return it == r.fieldKinds.end() ? uint8_t{eVK_Undefined} : it->second;
        }
        default: return eVK_Undefined;  // a table has no value
    }
}

PA_Variable pointerValue(const PointerBlock* pointer) {
    if (pointerKind(pointer) != ePK_PointerToVariable) return undefinedValue();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.values.find(tagOf(*pointer));
    if (it == r.values.end()) return undefinedValue();
    int32_t element = pointer->uValue.fVariable.fIndice;
    return element < 0 ? copyVariable(it->second) : elementValue(it->second, element);
}

namespace {

// The question of PA_IsCompiled, and the flags of the answer: the host
// database (0x00800000) and the calling one (0x08000000), which here are one.
constexpr sLONG_PTR kCompiledQuestion = sLONG_PTR{'F'} << 24 | sLONG_PTR{'A'} << 16 | sLONG_PTR{'S'} << 8 | 'T';
constexpr sLONG_PTR kCompiledFlags = 0x00800000 | 0x08000000;

void informationService(EngineBlock& block) {
    if (block.fParam3 != kCompiledQuestion) {
        block.fError = eER_CallNotImplemented;  // the host's other information is not stood in for
        return;
    }
    block.fParam1 = isCompiled() ? kCompiledFlags : 0;
    block.fError = eER_NoErr;
}

const PointerBlock* pointerIn(const EngineBlock& block) { return reinterpret_cast<const PointerBlock*>(block.fParam1); }

// The value is written into the record whose address the handle member carries.
void valueService(EngineBlock& block) {
    *reinterpret_cast<PA_Variable*>(block.fHandle) = pointerValue(pointerIn(block));
    block.fError = eER_NoErr;
}

// The kind of what a pointer to a variable designates, and an array's count.
void propertiesService(EngineBlock& block) {
    const PointerBlock* pointer = pointerIn(block);
    const int32_t kind = pointerValueKind(pointer);
    block.fParam2 = 0;
    block.fParam3 = 0;
    if (kind != eVK_Undefined && isArrayKind(static_cast<uint8_t>(kind))) {
        PA_Variable value = pointerValue(pointer);
        block.fParam3 = value.uValue.fArray.fNbElements;
        clearVariable(&value);
    }
    block.fParam1 = kind;
    block.fError = eER_NoErr;
}

// A field's kind, in the field kinds' codes, from the kind of value it holds.
PA_FieldKind fieldKindOf(uint8_t valueKind) {
    switch (valueKind) {
        case eVK_Unistring: return eFK_TextField;
        case eVK_Real: return eFK_RealField;
        case eVK_Picture: return eFK_PictureField;
        case eVK_Date: return eFK_DateField;
        case eVK_Boolean: return eFK_BooleanField;
        case eVK_Integer: return eFK_IntegerField;
        case eVK_Longint: return eFK_LongintField;
        case eVK_Time: return eFK_TimeField;
        case eVK_Blob: return eFK_BlobField;
        case eVK_Object: return eFK_ObjectField;
        default: return eFK_InvalidFieldKind;
    }
}

void fieldService(EngineBlock& block) {
    const PointerBlock field = pointerToField(block.fTable, block.fField);
    const auto kind = static_cast<uint8_t>(pointerValueKind(&field));
    block.fParam1 = fieldKindOf(kind);
    block.fParam2 = 0;  // no string length: texts are not alphanumeric fields
    block.fParam3 = 0;  // not indexed
    block.fParam4 = 0;
    block.fError = eER_NoErr;
}

}  // namespace

void servePointers(Services& services) {
    services.add(EX_GET_INFORMATION, informationService);
    services.add(EX_GET_POINTER_VALUE, valueService);
    services.add(EX_GET_POINTER_VALUE_PROPERTIES, propertiesService);
    services.add(EX_FIELD_ATTRIBUTES, fieldService);
}

}  // namespace pwhost
