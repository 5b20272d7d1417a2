/*
 * Keeps one registry of named variables and field kinds, and resolves pointer records against it.
 * A name gets a numeric tag on first use, values are stored under the tag, and a record carries
 * that tag, so reading through a record goes by tag and not by name. pointerValue hands out deep
 * copies made under the registry's mutex, which the caller clears. That mutex is not recursive:
 * code holding it must not call a function here that locks it. The run mode is a separate atomic
 * flag.
 */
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
        case eVK_ArrayText: return eVK_Text;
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
        case eVK_ArrayInteger: std::memcpy(&v.uValue.fInteger, at, sizeof v.uValue.fInteger); break;
        case eVK_ArrayLongint: std::memcpy(&v.uValue.fLongint, at, sizeof v.uValue.fLongint); break;
        case eVK_ArrayTime: std::memcpy(&v.uValue.fTime, at, sizeof v.uValue.fTime); break;
        case eVK_ArrayDate: std::memcpy(&v.uValue.fDate, at, sizeof v.uValue.fDate); break;
        case eVK_ArrayText: {
            v.uValue.fText = newText(textUnits(*static_cast<const PA_Unistring*>(at)));
            // clearVariable closes a text variable's ledger entry by its storage, so the copy has
            // to be entered under its new storage here.
            ledger().opened(Resource::Variable, v.uValue.fText.fString);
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
    // Texts and pictures are duplicated one by one, as copying the block's bytes would leave both
    // arrays owning the same storage. Elements the source block does not really hold are skipped.
    if (source.fType == eVK_ArrayText || source.fType == eVK_ArrayPicture) {
        for (int32_t i = 0; i <= last; ++i) {
            if (source.fType == eVK_ArrayText) {
                if (const void* at = elementAt(source, i)) {
                    PA_Unistring t = newText(textUnits(*static_cast<const PA_Unistring*>(at)));
                    // The array takes t over and disposes of the empty text already in the slot,
                    // so t must not be disposed here.
                    setStringInArray(copy, i, &t);
                }
            } else if (auto* at = static_cast<PA_Picture*>(elementAt(source, i))) {
                *static_cast<PA_Picture*>(elementAt(copy, i)) = duplicatePicture(*at, 0);
            }
        }
    } else {
        // Other elements are copied as one block, bounded by the smaller handle. Ten boolean
        // elements, 0 to 9, take (10 + 7) / 8 = 2 bytes.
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
    // At this point the copy still shares storage with the original; the owning kinds below
    // replace the shared reference with a duplicate.
    PA_Variable copy = variable;
    switch (variable.fType) {
        case eVK_Text:
            copy.uValue.fText = newText(textUnits(variable.uValue.fText));
            ledger().opened(Resource::Variable, copy.uValue.fText.fString);
            break;
        case eVK_Blob: copy.uValue.fBlob = copyHandle(variable.uValue.fBlob); break;
        case eVK_Pointer: copy.uValue.fPointer = copyHandle(variable.uValue.fPointer); break;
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
    // Zeroing first ends the name with a zero byte, as shortName leaves room for one, and gives
    // the unused bytes a fixed value before newPointerVariable copies the record whole.
    std::memset(&p, 0, sizeof p);
    p.fClass = ePC_Variable;
    std::string shortened = shortName(name);
    std::memcpy(p.uValue.fVariable.fName, shortened.data(), shortened.size());
    p.uValue.fVariable.fElement = element < 0 ? -1 : element;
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
    v.uValue.fPointer = newHandle(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&pointer), sizeof pointer));
    return v;
}

char isCompiledRoutine(char) { return isCompiled() ? 1 : 0; }

int32_t pointerKind(const PointerBlock* pointer) {
    if (!pointer) return ePK_Invalid;
    // A variable record is accepted whatever its tag; whether a value exists shows only at lookup.
    // Otherwise table 3 with field 0 is a table, table 3 with field 2 a field, and table 0
    // invalid.
    if (pointer->fClass == ePC_Variable) return ePK_Variable;
    if (!isTableFieldRecord(*pointer)) return ePK_Invalid;
    return pointer->uValue.fTableField.fField == 0 ? ePK_Table : ePK_Field;
}

int32_t pointerValueKind(const PointerBlock* pointer) {
    switch (pointerKind(pointer)) {
        case ePK_Variable: {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            auto it = r.values.find(pointer->uValue.fVariable.fTag);
            if (it == r.values.end()) return eVK_Undefined;
            int32_t element = pointer->uValue.fVariable.fElement;
            // A negative element means the variable itself, so an array reports its array kind,
            // while an existing element of a longint array reports eVK_Longint.
            if (element < 0) return it->second.fType;
            return hasElement(it->second, element) ? elementKind(it->second.fType) : uint8_t{eVK_Undefined};
        }
        case ePK_Field: {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            auto it = r.fieldKinds.find({pointer->uValue.fTableField.fTable, pointer->uValue.fTableField.fField});
            return it == r.fieldKinds.end() ? uint8_t{eVK_Undefined} : it->second;
        }
        default: return eVK_Undefined;  // a table has no value
    }
}

PA_Variable pointerValue(const PointerBlock* pointer) {
    // Field pointers end here too: the registry holds kinds for fields but no values.
    if (pointerKind(pointer) != ePK_Variable) return undefinedValue();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.values.find(pointer->uValue.fVariable.fTag);
    if (it == r.values.end()) return undefinedValue();
    int32_t element = pointer->uValue.fVariable.fElement;
    // The copy is finished before the lock is released; otherwise another thread could clear the
    // storage while it is being read.
    return element < 0 ? copyVariable(it->second) : elementValue(it->second, element);
}

}  // namespace pwhost
