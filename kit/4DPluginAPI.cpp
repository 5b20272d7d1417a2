// The PA_ functions over the host's callback. A function that needs the host
// fills an EngineBlock with the members its service reads, calls the
// callback with the service's selector, and takes its answer from the
// members the service answers in; the block's error code becomes this
// thread's last error (PA_GetLastError). The functions on values the plug-in
// already holds (variable records, array elements, pointer records) work on
// them in place, as the published functions of the same names do, and ask
// the host only for what they allocate or release.
#include "4DPluginAPI.h"

#include <cstring>

#include "EntryPoints.h"
#include "PrivateTypes.h"

Call4DProcPtr gCall4D = nullptr;

namespace {

// The plug-in interface version this kit speaks, written back at initialisation.
constexpr PA_long32 kSupportedVersion = 0x1400;

thread_local short tLastError = eER_NoErr;

// The members a service reads are set by the caller; the error code starts
// at "none" so that a service that answers without one reports success.
void callHost(short selector, EngineBlock& block) {
    block.fError = eER_NoErr;
    if (gCall4D)
        gCall4D(selector, &block);
    else
        block.fError = eER_CallNotImplemented;  // not initialised: there is no host to ask
    tLastError = block.fError;
}

// The handle services are one selector; the first parameter picks the operation.
enum HandleOperation : sLONG_PTR {
    kNewHandle = 1,
    kDisposeHandle = 2,
    kSetHandleSize = 3,
    kGetHandleSize = 4,
    kLockHandle = 5,
    kUnlockHandle = 6,
};

EngineBlock handleRequest(HandleOperation operation, PA_Handle handle) {
    EngineBlock block;
    block.fParam1 = operation;
    block.fHandle = handle;
    return block;
}

// PA_IsCompiled's question and the two flags of its answer.
constexpr sLONG_PTR kInformationCompiled = sLONG_PTR{'F'} << 24 | sLONG_PTR{'A'} << 16 | sLONG_PTR{'S'} << 8 | 'T';
constexpr sLONG_PTR kHostDatabaseCompiled = 0x00800000;
constexpr sLONG_PTR kCallingDatabaseCompiled = 0x08000000;

// The element records of an array, and whether element i is one of them.
template <typename T>
T* elements(const PA_Variable& array) {
    return reinterpret_cast<T*>(*array.uValue.fArray.fData);
}
bool holdsElement(const PA_Variable& array, PA_VariableKind kind, PA_long32 i) {
    return array.fType == kind && array.uValue.fArray.fData && i >= 0 && i <= array.uValue.fArray.fNbElements;
}

// A new array of one element record: its block, and element 0 as `first`
// writes it into the block (zeroes, an empty text, an empty picture).
template <typename First>
PA_Array newArray(PA_long32 elementBytes, First first) {
    PA_Array array;
    array.fNbElements = 0;
    array.fCurrent = 0;
    array.fData = PA_NewHandle(elementBytes);
    if (char* block = PA_LockHandle(array.fData)) first(block);
    PA_UnlockHandle(array.fData);
    return array;
}

// Bytes of an array's block for `records` element records; booleans are bits.
PA_long32 blockBytes(char kind, PA_long32 records) {
    switch (kind) {
        case eVK_ArrayReal: return records * PA_long32{sizeof(double)};
        case eVK_ArrayInteger: return records * PA_long32{sizeof(short)};
        case eVK_ArrayLongint:
        case eVK_ArrayTime: return records * PA_long32{sizeof(PA_long32)};
        case eVK_ArrayDate: return records * PA_long32{sizeof(PA_Date)};
        case eVK_ArrayPicture: return records * PA_long32{sizeof(PA_Picture)};
        case eVK_ArrayBlob: return records * PA_long32{sizeof(PA_Blob)};
        case eVK_ArrayUnicode: return records * PA_long32{sizeof(PA_Unistring)};
        case eVK_ArrayPointer: return records * PA_long32{sizeof(PointerBlock)};
        case eVK_ArrayBoolean: return (records + 7) / 8;
        default: return -1;  // arrays of arrays and of objects are not resized here
    }
}

// Releases what the elements from `first` on own (texts, pictures, BLOBs),
// before they are cut off, and leaves their records empty.
void releaseElements(const PA_Variable& array, PA_long32 first) {
    if (array.fType != eVK_ArrayUnicode && array.fType != eVK_ArrayPicture && array.fType != eVK_ArrayBlob) return;
    char* block = PA_LockHandle(array.uValue.fArray.fData);
    for (PA_long32 i = first; block && i <= array.uValue.fArray.fNbElements; ++i) {
        if (array.fType == eVK_ArrayUnicode) {
            PA_DisposeUnistring(&reinterpret_cast<PA_Unistring*>(block)[i]);
        } else if (array.fType == eVK_ArrayPicture) {
            PA_DisposePicture(reinterpret_cast<PA_Picture*>(block)[i]);
            reinterpret_cast<PA_Picture*>(block)[i] = nullptr;
        } else {
            PA_DisposeHandle(reinterpret_cast<PA_Blob*>(block)[i].fHandle);
            reinterpret_cast<PA_Blob*>(block)[i] = PA_Blob{0, nullptr};
        }
    }
    PA_UnlockHandle(array.uValue.fArray.fData);
}

}  // namespace

FOURDCALL FourDPackex(PA_long32 selector, void* parameters, void** data, void* result) {
    if (selector == kInitPlugin || selector == kServerInitPlugin) {
        auto* init = static_cast<PackInitBlock*>(parameters);
        gCall4D = init->fCall4Dex;
        init->fSupportedVersion = kSupportedVersion;
    }
    PluginBlock block;
    block.fParameters = parameters;
    block.fResult = result;
    block.fData = data;
    PluginMain(selector, &block);
}

PA_ErrorCode PA_GetLastError(void) { return static_cast<PA_ErrorCode>(tLastError); }

// --- Handles ----------------------------------------------------------------

PA_Handle PA_NewHandle(PA_long32 len) {
    EngineBlock block = handleRequest(kNewHandle, nullptr);
    block.fParam2 = len;
    callHost(EX_HANDLE_MANAGER, block);
    return block.fHandle;
}

void PA_DisposeHandle(PA_Handle handle) {
    if (!handle) {
        tLastError = eER_NoErr;
        return;
    }
    EngineBlock block = handleRequest(kDisposeHandle, handle);
    callHost(EX_HANDLE_MANAGER, block);
}

char PA_SetHandleSize(PA_Handle handle, PA_long32 newlen) {
    EngineBlock block = handleRequest(kSetHandleSize, handle);
    block.fParam2 = newlen;
    callHost(EX_HANDLE_MANAGER, block);
    return block.fError == eER_NoErr ? 1 : 0;
}

PA_long32 PA_GetHandleSize(PA_Handle handle) {
    EngineBlock block = handleRequest(kGetHandleSize, handle);
    block.fParam2 = 0;
    callHost(EX_HANDLE_MANAGER, block);
    return static_cast<PA_long32>(block.fParam2);
}

char* PA_LockHandle(PA_Handle handle) {
    EngineBlock block = handleRequest(kLockHandle, handle);
    callHost(EX_HANDLE_MANAGER, block);
    return reinterpret_cast<char*>(block.fParam3);
}

void PA_UnlockHandle(PA_Handle handle) {
    EngineBlock block = handleRequest(kUnlockHandle, handle);
    callHost(EX_HANDLE_MANAGER, block);
}

// Within the plug-in: overlapping blocks are copied as if through a buffer.
void PA_MoveBlock(void* source, void* dest, PA_long32 len) {
    if (!source || !dest || len <= 0) return;
    std::memmove(dest, source, static_cast<size_t>(len));
}

// --- Texts ------------------------------------------------------------------

// The units are handed over by address in the handle member.
PA_Unistring PA_CreateUnistring(PA_Unichar* ustr) {
    EngineBlock block;
    block.fHandle = reinterpret_cast<PA_Handle>(ustr);
    callHost(EX_CREATE_UNISTRING, block);
    return block.fUniString1;
}

void PA_DisposeUnistring(PA_Unistring* ustr) {
    EngineBlock block;
    block.fUniString1 = *ustr;
    callHost(EX_DISPOSE_UNISTRING, block);
    std::memset(ustr, 0, sizeof *ustr);
}

// The host replaces the record's text and answers the record as it now is.
void PA_SetUnistring(PA_Unistring* ustr, PA_Unichar* str) {
    EngineBlock block;
    block.fUniString1 = *ustr;
    block.fHandle = reinterpret_cast<PA_Handle>(str);
    callHost(EX_SET_UNISTRING, block);
    *ustr = block.fUniString1;
}

PA_long32 PA_ConvertCharsetToCharset(char* fromString, PA_long32 fromSize, PA_4DCharSet fromCharset,
                                     char* toString, PA_long32 toSize, PA_4DCharSet toCharset) {
    EngineBlock block;
    block.fPtr1 = fromString;
    block.fPtr2 = toString;
    block.fParam1 = fromSize;
    block.fParam2 = fromCharset;
    block.fParam3 = toSize;
    block.fParam4 = toCharset;
    callHost(EX_CONVERT_CHARSET_TO_CHARSET, block);
    return static_cast<PA_long32>(block.fParam3);
}

// --- Pictures ---------------------------------------------------------------

PA_Picture PA_CreatePicture(void* buffer, PA_long32 len) {
    EngineBlock block;
    block.fPtr1 = buffer;
    block.fParam1 = len;
    callHost(EX_CREATE_PICTURE, block);
    return block.fPicture;
}

void PA_DisposePicture(PA_Picture picture) {
    EngineBlock block;
    block.fPicture = picture;
    callHost(EX_DISPOSE_PICTURE, block);
}

PA_Unistring PA_GetPictureData(PA_Picture picture, PA_long32 index, PA_Handle handle) {
    EngineBlock block;
    block.fPicture = picture;
    block.fHandle = handle;
    block.fParam1 = index;
    callHost(EX_GET_PICTURE_DATA, block);
    return block.fUniString1;
}

// The host's first parameter asks for a new picture (1) or one more
// reference to the same one (0).
PA_Picture PA_DuplicatePicture(PA_Picture picture, char retainOnly) {
    EngineBlock block;
    block.fPicture = picture;
    block.fParam1 = retainOnly ? 0 : 1;
    callHost(EX_DUPLICATE_PICTURE, block);
    return block.fPicture;
}

// --- The host ---------------------------------------------------------------

char PA_IsCompiled(char hostDatabase) {
    EngineBlock block;
    block.fParam3 = kInformationCompiled;
    callHost(EX_GET_INFORMATION, block);
    const sLONG_PTR flag = hostDatabase ? kHostDatabaseCompiled : kCallingDatabaseCompiled;
    return (block.fParam1 & flag) ? 1 : 0;
}

void PA_GetFieldProperties(short table, short field, PA_FieldKind* kind, short* stringlength, char* indexed,
                           PA_long32* attributes) {
    EngineBlock block;
    block.fTable = table;
    block.fField = field;
    block.fParam1 = eFK_InvalidFieldKind;
    block.fParam2 = 0;
    block.fParam3 = 0;
    block.fParam4 = 0;  // the real structure's numbers, not a virtual structure's
    block.fHandle = nullptr;
    callHost(EX_FIELD_ATTRIBUTES, block);
    if (kind) *kind = static_cast<PA_FieldKind>(static_cast<short>(block.fParam1));
    if (stringlength) *stringlength = static_cast<short>(block.fParam2);
    if (indexed) *indexed = static_cast<char>(block.fParam3);
    if (attributes) *attributes = static_cast<PA_long32>(block.fParam4);
}

// --- Pointers ---------------------------------------------------------------

// The host writes the value into the record whose address the handle member carries.
PA_Variable PA_GetPointerValue(PA_Pointer pointer) {
    PA_Variable variable;
    std::memset(&variable, 0, sizeof variable);
    variable.fType = eVK_Undefined;
    tLastError = eER_NoErr;
    if (!pointer) return variable;
    EngineBlock block;
    block.fHandle = reinterpret_cast<PA_Handle>(&variable);
    block.fParam1 = reinterpret_cast<sLONG_PTR>(pointer);
    callHost(EX_GET_POINTER_VALUE, block);
    return variable;
}

PA_PointerKind PA_GetPointerKind(PA_Pointer pointer) {
    if (!pointer) return ePK_InvalidPointer;
    if (pointer->fClass == 1) return ePK_PointerToVariable;
    return pointer->uValue.fTableField.fField == 0 ? ePK_PointerToTable : ePK_PointerToField;
}

namespace {

// The host reports the kinds of a variable's value in the same codes as the
// variable kinds, with its older text codes for texts.
PA_VariableKind unifiedKind(short kind) {
    switch (kind) {
        case 0:
        case 2:
        case 24: return eVK_Unistring;
        case 18:
        case 21: return eVK_ArrayUnicode;
        default: return static_cast<PA_VariableKind>(kind);
    }
}

// A field's value kind, from the kind of the field.
PA_VariableKind fieldValueKind(PA_FieldKind kind) {
    switch (kind) {
        case eFK_AlphaField:
        case eFK_TextField: return eVK_Unistring;
        case eFK_RealField:
        case eFK_FloatField: return eVK_Real;
        case eFK_PictureField: return eVK_Picture;
        case eFK_DateField: return eVK_Date;
        case eFK_BooleanField: return eVK_Boolean;
        case eFK_IntegerField: return eVK_Integer;
        case eFK_LongintField:
        case eFK_Long8: return eVK_Longint;
        case eFK_TimeField: return eVK_Time;
        case eFK_BlobField: return eVK_Blob;
        case eFK_ObjectField: return eVK_Object;
        default: return eVK_Undefined;
    }
}

}  // namespace

void PA_GetPointerValueProperties(PA_Pointer inPointer, PA_VariableKind* outKind, PA_long32* outStringLength,
                                  PA_long32* outArraySize) {
    tLastError = eER_NoErr;
    if (outKind) *outKind = eVK_Undefined;
    if (PA_GetPointerKind(inPointer) == ePK_PointerToField) {
        // A field is described by its table's structure.
        PA_FieldKind kind = eFK_InvalidFieldKind;
        short length = 0;
        PA_GetFieldProperties(inPointer->uValue.fTableField.fTable, inPointer->uValue.fTableField.fField, &kind,
                              &length, nullptr, nullptr);
        if (outStringLength) *outStringLength = length;
        if (outKind) *outKind = fieldValueKind(kind);
        return;
    }
    if (!inPointer) return;
    EngineBlock block;
    block.fParam1 = reinterpret_cast<sLONG_PTR>(inPointer);
    callHost(EX_GET_POINTER_VALUE_PROPERTIES, block);
    if (outKind) *outKind = unifiedKind(static_cast<short>(block.fParam1));
    if (outStringLength) *outStringLength = static_cast<PA_long32>(block.fParam2);
    if (outArraySize) *outArraySize = static_cast<PA_long32>(block.fParam3);
}

PA_VariableKind PA_GetPointerValueKind(PA_Pointer inVarPtr) {
    PA_VariableKind kind = eVK_Undefined;
    PA_GetPointerValueProperties(inVarPtr, &kind, nullptr, nullptr);
    return kind;
}

// --- Variables --------------------------------------------------------------

// The record is made here; the host is asked only for what the value needs
// of its storage: the block of an array, with element 0; a text; a picture.
PA_Variable PA_CreateVariable(PA_VariableKind kind) {
    PA_Variable variable;
    std::memset(&variable, 0, sizeof variable);
    variable.fType = static_cast<char>(kind);
    PA_Unichar none = 0;
    switch (kind) {
        case eVK_Picture: variable.uValue.fPicture = PA_CreatePicture(nullptr, 0); break;
        case eVK_Blob: variable.uValue.fBlob.fHandle = PA_NewHandle(0); break;
        case eVK_Unistring: variable.uValue.fString = PA_CreateUnistring(&none); break;
        case eVK_ArrayReal:
        case eVK_ArrayInteger:
        case eVK_ArrayBoolean:
        case eVK_ArrayLongint:
        case eVK_ArrayTime:
        case eVK_ArrayDate:
        case eVK_ArrayBlob: {
            // A boolean array's first element takes a 16-bit word, as an integer array's does.
            const PA_long32 bytes = kind == eVK_ArrayBoolean ? blockBytes(eVK_ArrayInteger, 1) : blockBytes(kind, 1);
            variable.uValue.fArray =
                newArray(bytes, [bytes](char* block) { std::memset(block, 0, static_cast<size_t>(bytes)); });
            break;
        }
        case eVK_ArrayPicture:
            variable.uValue.fArray = newArray(blockBytes(kind, 1), [](char* block) {
                *reinterpret_cast<PA_Picture*>(block) = PA_CreatePicture(nullptr, 0);
            });
            break;
        case eVK_ArrayUnicode:
            variable.uValue.fArray = newArray(blockBytes(kind, 1), [&none](char* block) {
                *reinterpret_cast<PA_Unistring*>(block) = PA_CreateUnistring(&none);
            });
            break;
        default: break;  // the value is the zeroed record
    }
    return variable;
}

PA_Picture PA_GetPictureVariable(PA_Variable variable) {
    return variable.fType == eVK_Picture ? variable.uValue.fPicture : nullptr;
}

PA_long32 PA_GetLongintVariable(PA_Variable variable) {
    return variable.fType == eVK_Longint ? variable.uValue.fLongint : 0;
}

void PA_SetStringVariable(PA_Variable* variable, PA_Unistring* ustr) {
    variable->fType = eVK_Unistring;
    variable->uValue.fString = *ustr;
}

void PA_SetPictureVariable(PA_Variable* variable, PA_Picture picture) {
    variable->fType = eVK_Picture;
    variable->uValue.fPicture = picture;
}

void PA_SetLongintVariable(PA_Variable* variable, PA_long32 value) {
    variable->fType = eVK_Longint;
    variable->uValue.fLongint = value;
}

// Kind 3 is a reference to a field, with the filler byte set.
void PA_SetTableFieldVariable(PA_Variable* variable, short table, short field) {
    variable->fType = 3;
    variable->fFiller = 1;
    variable->uValue.fTableFieldDefinition.fFieldNumber = field;
    variable->uValue.fTableFieldDefinition.fTableNumber = table;
    variable->uValue.fTableFieldDefinition.fUnused1 = 0;
}

void PA_ClearVariable(PA_Variable* variable) {
    EngineBlock block;
    block.fPtr1 = variable;
    callHost(EX_CLEAR_VARIABLE, block);
}

// --- Arrays -----------------------------------------------------------------

char PA_IsArrayVariable(PA_Variable* ar) {
    if (!ar) return 0;
    switch (ar->fType) {
        case eVK_ArrayOfArray:
        case eVK_ArrayReal:
        case eVK_ArrayInteger:
        case eVK_ArrayLongint:
        case eVK_ArrayDate:
        case eVK_ArrayPicture:
        case eVK_ArrayPointer:
        case eVK_ArrayBoolean:
        case eVK_ArrayBlob:
        case eVK_ArrayTime:
        case eVK_ArrayUnicode:
        case eVK_ArrayObject: return -1;
        default: return 0;
    }
}

// The block is resized by the host; the elements cut off are released first
// and new ones are zeroed. When the host cannot resize the block, the count
// becomes what the block still holds: the new count when it was to shrink,
// the old one when it was to grow, so that it never claims more elements
// than the block has.
void PA_ResizeArray(PA_Variable* ar, PA_long32 nb) {
    if (nb < 0 || !PA_IsArrayVariable(ar) || ar->uValue.fArray.fNbElements == nb || !ar->uValue.fArray.fData) return;
    const PA_long32 oldBytes = blockBytes(ar->fType, ar->uValue.fArray.fNbElements + 1);
    const PA_long32 newBytes = blockBytes(ar->fType, nb + 1);
    if (oldBytes < 0 || newBytes < 0) return;
    const bool shrinking = nb < ar->uValue.fArray.fNbElements;
    if (shrinking) releaseElements(*ar, nb + 1);
    if (PA_SetHandleSize(ar->uValue.fArray.fData, newBytes)) {
        if (newBytes > oldBytes) {
            if (char* block = PA_LockHandle(ar->uValue.fArray.fData))
                std::memset(block + oldBytes, 0, static_cast<size_t>(newBytes - oldBytes));
            PA_UnlockHandle(ar->uValue.fArray.fData);
        }
    } else if (!shrinking) {
        return;
    }
    ar->uValue.fArray.fNbElements = nb;
}

void PA_SetIntegerInArray(PA_Variable ar, PA_long32 i, short value) {
    if (holdsElement(ar, eVK_ArrayInteger, i)) elements<short>(ar)[i] = value;
}

void PA_SetLongintInArray(PA_Variable ar, PA_long32 i, PA_long32 value) {
    if (holdsElement(ar, eVK_ArrayLongint, i) || holdsElement(ar, eVK_ArrayTime, i)) elements<PA_long32>(ar)[i] = value;
}

void PA_SetTimeInArray(PA_Variable ar, PA_long32 i, PA_long32 inMilliseconds) {
    if (holdsElement(ar, eVK_ArrayTime, i)) elements<PA_long32>(ar)[i] = inMilliseconds;
}

void PA_SetRealInArray(PA_Variable ar, PA_long32 i, double value) {
    if (holdsElement(ar, eVK_ArrayReal, i)) elements<double>(ar)[i] = value;
}

void PA_SetDateInArray(PA_Variable ar, PA_long32 i, short day, short month, short year) {
    if (!holdsElement(ar, eVK_ArrayDate, i)) return;
    PA_Date& date = elements<PA_Date>(ar)[i];
    date.fDay = day;
    date.fMonth = month;
    date.fYear = year;
}

// The array takes the text over; the one it replaces is disposed of.
void PA_SetStringInArray(PA_Variable ar, PA_long32 i, PA_Unistring* ustr) {
    if (!ustr || !holdsElement(ar, eVK_ArrayUnicode, i)) return;
    PA_Unistring* slot = &elements<PA_Unistring>(ar)[i];
    PA_DisposeUnistring(slot);
    *slot = *ustr;
}

// Eight elements a byte, element 0 in the lowest bit of the first.
void PA_SetBooleanInArray(PA_Variable ar, PA_long32 i, char value) {
    if (!holdsElement(ar, eVK_ArrayBoolean, i)) return;
    unsigned char& byte = elements<unsigned char>(ar)[i / 8];
    const unsigned char bit = static_cast<unsigned char>(1u << (i % 8));
    byte = static_cast<unsigned char>(value ? byte | bit : byte & ~bit);
}

// --- Host commands ----------------------------------------------------------

// The host takes the parameters as a block of addresses of the variables,
// in a handle of its own, and writes the command's result into `returned`.
PA_Variable PA_ExecuteCommandByID(PA_long32 id, PA_Variable* parameters, short nbParameters) {
    PA_Variable returned;
    std::memset(&returned, 0, sizeof returned);
    PA_Handle addresses = PA_NewHandle(static_cast<PA_long32>(nbParameters * sizeof(PA_Variable*)));
    if (!addresses) return returned;
    returned.fType = eVK_Undefined;
    auto** each = reinterpret_cast<PA_Variable**>(PA_LockHandle(addresses));
    if (each || nbParameters <= 0) {
        for (short k = 0; k < nbParameters; ++k) each[k] = &parameters[k];
        EngineBlock block;
        block.fPtr1 = each;
        block.fPtr2 = &returned;
        block.fParam1 = id;
        block.fParam2 = nbParameters;
        callHost(EX_EXECUTE_COMMAND_BY_ID, block);
        const short error = block.fError;
        PA_UnlockHandle(addresses);
        PA_DisposeHandle(addresses);
        tLastError = error;
        return returned;
    }
    PA_UnlockHandle(addresses);
    PA_DisposeHandle(addresses);
    tLastError = eER_NotEnoughMemory;
    return returned;
}

// --- Processes --------------------------------------------------------------

void PA_YieldAbsolute(void) {
    EngineBlock block;
    callHost(EX_YIELD_ABSOLUTE, block);
}
