// Picture encodings the host knows: recognising them from their first bytes,
// and the type texts and names under which they are asked for.
#pragma once

#include <string>
#include <string_view>

namespace pwhost {

enum class PictureFormat { Unknown, Png, Jpeg, Tiff, Gif, WebP, Bmp };

// From the leading bytes (magic numbers) alone; nothing is decoded.
PictureFormat detectPictureFormat(std::string_view encoded);

// The type text a representation of that format answers to, names joined by ";".
std::string_view pictureTypeText(PictureFormat format);

// The format a conversion request names: ".png", "png", "image/png" and the
// like, in any case. Unknown when no format answers to it.
PictureFormat pictureFormatNamed(std::string_view name);

}  // namespace pwhost
