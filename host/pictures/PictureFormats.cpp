/*
 * Tells a picture's encoding from its signature and translates between formats and text through
 * one constant table. Detection yields a PictureFormat, and pictureTypeText turns that into the
 * type text stored with a picture. pictureFormatNamed goes the other way, from a requested name to
 * a format. Unknown has no row in the table, so its type text is empty.
 */
#include "pictures/PictureFormats.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pwhost {

namespace {

bool startsWith(std::string_view bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

struct Entry {
    PictureFormat format;
    std::string_view typeText;
    std::array<std::string_view, 4> names;  // lower case, without the dot
};

constexpr std::array<Entry, 6> kFormats{{
    {PictureFormat::Png, ".png", {"png", "image/png", "", ""}},
    {PictureFormat::Jpeg, ".jpg;.jpeg", {"jpg", "jpeg", "image/jpeg", "image/jpg"}},
    {PictureFormat::Tiff, ".tif;.tiff", {"tif", "tiff", "image/tiff", ""}},
    {PictureFormat::Gif, ".gif", {"gif", "image/gif", "", ""}},
    {PictureFormat::WebP, ".webp", {"webp", "image/webp", "", ""}},
    {PictureFormat::Bmp, ".bmp", {"bmp", "image/bmp", "", ""}},
}};

}  // namespace

PictureFormat detectPictureFormat(std::string_view b) {
    using namespace std::string_view_literals;
    if (startsWith(b, "\x89PNG\r\n\x1a\n"sv)) return PictureFormat::Png;
    if (startsWith(b, "\xFF\xD8\xFF"sv)) return PictureFormat::Jpeg;
    // The sv suffix keeps the zero byte in the signature; built from a plain C string, the second
    // one would shrink to "MM" and match far too much.
    if (startsWith(b, "II*\0"sv) || startsWith(b, "MM\0*"sv)) return PictureFormat::Tiff;
    if (startsWith(b, "GIF87a"sv) || startsWith(b, "GIF89a"sv)) return PictureFormat::Gif;
    // RIFF is a container for other kinds of file too, so the tag at offset 8 decides. The length
    // test comes first because substr throws when its start lies past the end.
    if (b.size() >= 12 && startsWith(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return PictureFormat::WebP;
    if (b.size() >= 26 && startsWith(b, "BM"sv)) return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

std::string_view pictureTypeText(PictureFormat format) {
    for (const Entry& e : kFormats)
        if (e.format == format) return e.typeText;
    return {};
}

PictureFormat pictureFormatNamed(std::string_view name) {
    std::string lower(name);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F may be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view n = lower;
    // Just one dot is dropped: ".PNG" is looked up as "png", while "." leaves nothing and answers
    // Unknown.
    if (!n.empty() && n.front() == '.') n.remove_prefix(1);
    if (n.empty()) return PictureFormat::Unknown;
    for (const Entry& e : kFormats)
        for (std::string_view candidate : e.names)
            if (!candidate.empty() && candidate == n) return e.format;
    return PictureFormat::Unknown;
}

}  // namespace pwhost
