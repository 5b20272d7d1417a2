#include "CPicture.h"

#include <cstring>
#include <string_view>

#include "C_TEXT.h"
#include "TextConversion.h"
#include "Unichars.h"

namespace {

enum : int32_t {
    kCommandReadPictureFile = 678,
    kCommandConvertPicture = 1002,
    kCommandTransformPicture = 988,
    kCommandPictureProperties = 457,
    kCommandCreateThumbnail = 679,
};
enum : int32_t { kTransformGreyScale = 101 };

// The variables that carry a picture or a text are made without a value and
// take their kind with the value they are given: a variable made of its
// kind would come with an empty picture or text of its own, which the value
// would replace without releasing.
PA_Variable pictureVariable(PA_Picture picture) {
    PA_Variable v = PA_CreateVariable(eVK_Undefined);
    PA_SetPictureVariable(&v, picture);
    return v;
}

PA_Variable longintVariable(int32_t value) {
    PA_Variable v = PA_CreateVariable(eVK_Longint);
    PA_SetLongintVariable(&v, value);
    return v;
}

// The variable owns the text from here on.
PA_Variable textVariable(const char16_t* zeroTerminated) {
    PA_Variable v = PA_CreateVariable(eVK_Undefined);
    PA_Unistring text = PA_CreateUnistring(unitsForHost(zeroTerminated));
    PA_SetStringVariable(&v, &text);
    return v;
}

// Takes the picture out of the variable so that clearing it does not release it.
PA_Picture takePicture(PA_Variable& v) {
    PA_Picture picture = PA_GetPictureVariable(v);
    PA_SetPictureVariable(&v, nullptr);
    return picture;
}

// Whatever the variables still hold goes here, so results must be taken out or duplicated first.
void clearAll(PA_Variable* variables, int count) {
    for (int i = 0; i < count; ++i) PA_ClearVariable(&variables[i]);
}

}  // namespace

CPicture::CPicture() : picture_(PA_CreatePicture(nullptr, 0)) {}

CPicture::~CPicture() { PA_DisposePicture(picture_); }

// The old picture is disposed before the new one is duplicated, so passing in picture_ itself must
// return early. The caller keeps ownership of its picture.
void CPicture::setPicture(PA_Picture picture) {
    if (!picture || picture == picture_) return;
    PA_DisposePicture(picture_);
    picture_ = PA_DuplicatePicture(picture, 1);
    _GetCount();
    // Form numbers start at 1, so 0 matches no entry and forces the next load to fetch.
    loadedIndex_ = 0;
    loadedType_.clear();
    // CBytes::setBytes ignores null data, so emptying the buffer takes a real address with length
    // 0.
    static const uint8_t kNone = 0;
    loadedBytes_.setBytes(&kNone, 0);
}

void CPicture::setBytes(const uint8_t* bytes, uint32_t length) {
    // The kit takes the bytes as writable; the host only reads them.
    PA_Picture built = PA_CreatePicture(const_cast<uint8_t*>(bytes), static_cast<PA_long32>(length));
    setPicture(built);
    PA_DisposePicture(built);
}

void CPicture::fromParamAtIndex(ParameterArray params, uint32_t index) {
    if (index == 0) return;
    setPicture(*static_cast<PA_Picture*>(params[index - 1]));
}

void CPicture::toParamAtIndex(ParameterArray params, uint32_t index) const {
    if (index == 0) return;
    auto* cell = static_cast<PA_Picture*>(params[index - 1]);
    if (*cell == picture_) return;
    if (*cell) PA_DisposePicture(*cell);
    *cell = PA_DuplicatePicture(picture_, 1);
}

void CPicture::setReturn(ResultSlot result) const {
    *result = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(PA_DuplicatePicture(picture_, 1)));
}

// Asks only for the type texts: no picture data is fetched.
void CPicture::_GetCount() {
    typeMap_.clear();
    count_ = 0;
    for (uint32_t k = 1; k != 0; ++k) {
        PA_Unistring type = PA_GetPictureData(picture_, static_cast<int32_t>(k), nullptr);
        if (PA_GetLastError() != 0) break;
        const size_t units = type.fString && type.fLength > 0 ? static_cast<size_t>(type.fLength) : 0;
        CUTF8String names;
        convertUTF16ToUTF8ByHost(unitsOfHost(type.fString), units, names);
        // Names joined by ";"; a name seen before keeps its lower number.
        std::string_view text(names);
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(';', start);
            if (end == std::string_view::npos) end = text.size();
            if (end > start) typeMap_.emplace(CUTF8String(text.substr(start, end - start)), k);
            start = end + 1;
        }
        count_ = k;
    }
}

// True means that loadedBytes_ belongs to the form this type names.
bool CPicture::loadImageOfType(const CUTF8String* type) {
    if (!type || type->empty()) return false;
    auto found = typeMap_.find(*type);
    if (found == typeMap_.end()) return false;
    // Compares numbers, not names, so two names of one form share a single fetch.
    if (found->second == loadedIndex_) return true;
    PA_Handle handle = PA_NewHandle(0);
    if (!handle) return false;
    PA_GetPictureData(picture_, static_cast<int32_t>(found->second), handle);
    if (PA_GetLastError() != 0) {
        // What was fetched before stays.
        PA_DisposeHandle(handle);
        return false;
    }
    const char* bytes = PA_LockHandle(handle);
    const int32_t size = PA_GetHandleSize(handle);
    // Copied while the handle is locked; callers get pointers into loadedBytes_, which outlives
    // the handle.
    loadedBytes_.setBytes(reinterpret_cast<const uint8_t*>(bytes), size > 0 ? static_cast<uint32_t>(size) : 0);
    PA_UnlockHandle(handle);
    // Set only after a successful fetch, so after a failure the number still fits the older bytes.
    loadedIndex_ = found->second;
    loadedType_ = *type;
    PA_DisposeHandle(handle);
    return true;
}

// The pointer holds until another form is loaded or the picture is replaced.
const uint8_t* CPicture::getBytesPtr(const CUTF8String* type) {
    return loadImageOfType(type) ? loadedBytes_.getBytesPtr() : nullptr;
}

uint32_t CPicture::getBytesLength(const CUTF8String* type) {
    return loadImageOfType(type) ? loadedBytes_.getBytesLength() : 0;
}

void CPicture::fromFileAtPath(const CUTF8String* path) {
    if (!path) return;
    C_TEXT text;
    text.setUTF8String(*path);
    PA_Variable params[2] = {textVariable(text.getUTF16StringPtr()),
                             pictureVariable(PA_CreatePicture(nullptr, 0))};
    PA_ExecuteCommandByID(kCommandReadPictureFile, params, 2);
    // Must come before clearAll: setPicture duplicates the picture that the variable is about to
    // release.
    setPicture(PA_GetPictureVariable(params[1]));
    clearAll(params, 2);
}

// Converts a duplicate, because the result comes back in the same variable as the source. The
// caller must dispose of the returned picture. A null type is passed as an empty name.
PA_Picture CPicture::createCopy(const char* type) const {
    CUTF16String name;
    convertUTF8ToUTF16ByHost(type, type ? std::strlen(type) : 0, name);
    PA_Variable params[2] = {pictureVariable(PA_DuplicatePicture(picture_, 1)), textVariable(name.c_str())};
    PA_ExecuteCommandByID(kCommandConvertPicture, params, 2);
    PA_Picture copy = takePicture(params[0]);
    clearAll(params, 2);
    return copy;
}

PA_Picture CPicture::createGrayScale() const {
    PA_Variable params[2] = {pictureVariable(PA_DuplicatePicture(picture_, 1)),
                             longintVariable(kTransformGreyScale)};
    PA_ExecuteCommandByID(kCommandTransformPicture, params, 2);
    PA_Picture grey = takePicture(params[0]);
    clearAll(params, 2);
    return grey;
}

void CPicture::getSize(uint32_t& width, uint32_t& height) const {
    PA_Variable params[3] = {pictureVariable(picture_), PA_CreateVariable(eVK_Longint),
                             PA_CreateVariable(eVK_Longint)};
    PA_ExecuteCommandByID(kCommandPictureProperties, params, 3);
    width = static_cast<uint32_t>(PA_GetLongintVariable(params[1]));
    height = static_cast<uint32_t>(PA_GetLongintVariable(params[2]));
    takePicture(params[0]);  // only lent
    clearAll(params, 3);
}

// The source can be lent without a duplicate because the result arrives in the second variable.
// Both pictures are taken out before clearing: ours stays with this object, the thumbnail goes to
// the caller.
PA_Picture CPicture::createThumbnail(uint32_t width, uint32_t height) const {
    PA_Variable params[4] = {pictureVariable(picture_), pictureVariable(PA_CreatePicture(nullptr, 0)),
                             longintVariable(static_cast<int32_t>(width)),
                             longintVariable(static_cast<int32_t>(height))};
    PA_ExecuteCommandByID(kCommandCreateThumbnail, params, 4);
    takePicture(params[0]);  // only lent
    PA_Picture thumbnail = takePicture(params[1]);
    clearAll(params, 4);
    return thumbnail;
}
