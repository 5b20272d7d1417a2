/*
 * Runs a host command chosen by number on variables passed by address. executeCommandByID finds
 * the table row, checks the parameters and turns the command's yes or no into the last error. A
 * command reads its inputs, has the engine work on the stored encodings, and writes to a variable
 * only once its result is complete. That order is what leaves the variables as they were after a
 * failure.
 */
#include "pictures/HostCommands.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "ledger/Errors.h"
#include "pictures/PictureEngine.h"
#include "pictures/PictureFormats.h"
#include "pictures/Pictures.h"
#include "texts/Strings.h"
#include "texts/Texts.h"

namespace pwhost {

namespace {

// Nullopt means a variable of another kind; a text variable without characters gives an empty
// string instead.
std::optional<std::string> textOf(const PA_Variable& v) {
    if (v.fType != eVK_Unistring) return std::nullopt;
    const PA_Unistring& t = v.uValue.fString;
    if (!t.fString || t.fLength <= 0) return std::string();
    return utf8FromUtf16(textUnits(t));
}

PA_Picture pictureOf(const PA_Variable& v) { return v.fType == eVK_Picture ? v.uValue.fPicture : nullptr; }

std::optional<int32_t> longintOf(const PA_Variable& v) {
    if (v.fType == eVK_Longint) return int32_t{v.uValue.fLongint};  // a copy: the packed member is not aligned
    if (v.fType == eVK_Integer) {
        short value;  // the first two bytes of the value, as the host keeps an integer
        std::memcpy(&value, &v.uValue, sizeof value);
        return value;
    }
    return std::nullopt;
}

void setLongint(PA_Variable& v, int32_t value) {
    v.fType = eVK_Longint;
    v.uValue.fLongint = value;
}

// The variable owns its picture: a new one takes the old one's place.
void replacePicture(PA_Variable& v, std::string encoded, PictureFormat format) {
    // Read before fType and fPicture are overwritten, or the old reference would be lost. The
    // release comes last and does nothing if the variable held no picture.
    PA_Picture old = pictureOf(v);
    v.fType = eVK_Picture;
    v.uValue.fPicture = adoptPicture(
        {{std::string(pictureTypeText(format)), std::make_shared<const std::string>(std::move(encoded))}});
    releasePicture(old);
}

// Encodings written as they came in; anything else comes out as PNG.
PictureFormat outputFormatFor(std::string_view encoded) {
    const PictureFormat in = detectPictureFormat(encoded);
    return engine::canWrite(in) ? in : PictureFormat::Png;
}

// Runs job over the representations in order until one gives a result.
template <typename Job>
auto firstResult(PA_Picture picture, Job job) -> decltype(job(std::string_view())) {
    // The returned vector lives as long as the loop and shares ownership of the bytes, so each
    // view stays valid while job runs. A null or dead picture gives an empty vector and so no
    // result.
    for (const PictureRepresentation& r : pictureRepresentations(picture)) {
        if (r.unreadable) continue;
        if (auto out = job(std::string_view(*r.bytes))) return out;
    }
    return std::nullopt;
}

bool readPictureFile(PA_Variable* const* p) {
    const auto path = textOf(*p[0]);
    if (!path || path->empty()) return false;
    // From UTF-8, so that the path means the same on every platform.
    std::ifstream in(std::filesystem::path(std::u8string(path->begin(), path->end())), std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    const PictureFormat format = detectPictureFormat(bytes);
    // A known signature is not enough: the engine must also read a size from the bytes, so without
    // an engine every file is refused.
    if (format == PictureFormat::Unknown || !engine::measure(bytes)) return false;
    replacePicture(*p[1], std::move(bytes), format);
    return true;
}

bool convertPicture(PA_Variable* const* p) {
    const auto name = textOf(*p[1]);
    const PictureFormat to = name ? pictureFormatNamed(*name) : PictureFormat::Unknown;
    PA_Picture picture = pictureOf(*p[0]);
    if (to == PictureFormat::Unknown || !picture) return false;
    // A representation already in that encoding is taken as it is.
    for (const PictureRepresentation& r : pictureRepresentations(picture)) {
        // The bytes decide here, not the type text. All representations are looked at before any
        // is converted, so a JPEG in second place wins over converting a PNG in first, and this
        // path needs no engine.
        if (!r.unreadable && detectPictureFormat(*r.bytes) == to) {
            replacePicture(*p[0], *r.bytes, to);
            return true;
        }
    }
    auto out = firstResult(picture, [&](std::string_view e) { return engine::convert(e, to); });
    if (!out) return false;
    replacePicture(*p[0], std::move(*out), to);
    return true;
}

bool transformPicture(PA_Variable* const* p) {
    if (longintOf(*p[1]) != kTransformGreyScale) return false;
    PictureFormat format = PictureFormat::Png;
    auto out = firstResult(pictureOf(*p[0]), [&](std::string_view e) {
        // Set anew for each attempt. firstResult stops at the first success, so the value left is
        // the encoding of the bytes in out, even when earlier representations failed.
        format = outputFormatFor(e);
        return engine::greyScale(e, format);
    });
    if (!out) return false;
    replacePicture(*p[0], std::move(*out), format);
    return true;
}

bool pictureProperties(PA_Variable* const* p) {
    auto size = firstResult(pictureOf(*p[0]), [](std::string_view e) { return engine::measure(e); });
    if (!size) return false;
    setLongint(*p[1], size->width);
    setLongint(*p[2], size->height);
    return true;
}

bool createThumbnail(PA_Variable* const* p) {
    const auto width = longintOf(*p[2]);
    const auto height = longintOf(*p[3]);
    if (!width || !height || *width <= 0 || *height <= 0) return false;
    PictureFormat format = PictureFormat::Png;
    auto out = firstResult(pictureOf(*p[0]), [&](std::string_view e) {
        format = outputFormatFor(e);
        return engine::thumbnail(e, *width, *height, format);
    });
    if (!out) return false;
    replacePicture(*p[1], std::move(*out), format);
    return true;
}

}  // namespace

PA_Variable executeCommandByID(int32_t command, PA_Variable* const* parameters, int16_t count) {
    PA_Variable result{};
    result.fType = eVK_Undefined;
    struct Entry {
        int32_t command;
        int16_t parameters;
        bool (*run)(PA_Variable* const*);
    };
    static constexpr Entry kCommands[] = {
        {kReadPictureFile, 2, readPictureFile},     {kConvertPicture, 2, convertPicture},
        {kTransformPicture, 2, transformPicture},   {kPictureProperties, 3, pictureProperties},
        {kCreateThumbnail, 4, createThumbnail},
    };
    for (const Entry& e : kCommands) {
        if (e.command != command) continue;
        // Goes on to the unknown-command error below: command 679 with a count of 3, where it
        // needs 4, is answered like a number not in the table. Surplus parameters are neither
        // checked nor used.
        if (!parameters || count < e.parameters) break;
        // The commands dereference their parameters without a check, so a null address has to stop
        // here.
        for (int16_t k = 0; k < e.parameters; ++k)
            if (!parameters[k]) {
                setLastError(kErrBadVariable);
                return result;
            }
        setLastError(e.run(parameters) ? kNoErr : kErrBadPicture);
        return result;
    }
    setLastError(kErrUnknownCommand);
    return result;
}

}  // namespace pwhost
