// The image engine behind the host's picture commands. Every operation takes
// encoded bytes and answers encoded bytes (or a size), so pictures stay
// encoded in the store and are decoded only while a command runs. A build
// without an engine answers nothing, and the commands then leave their
// parameters as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pictures/PictureFormats.h"

namespace pwhost::engine {

struct PixelSize {
    int32_t width = 0;
    int32_t height = 0;
};

// False in a build without an image engine.
bool available();

// Whether the engine can write that encoding.
bool canWrite(PictureFormat format);

// Reads only what the header says; the pixels are not decoded.
std::optional<PixelSize> measure(std::string_view encoded);

// The same image in another encoding.
std::optional<std::string> convert(std::string_view encoded, PictureFormat to);

// Grey scale (alpha kept), written in the given encoding.
std::optional<std::string> greyScale(std::string_view encoded, PictureFormat to);

// Scaled to fit inside width x height, aspect ratio kept; large images are
// shrunk while they load, never decoded whole at full size.
std::optional<std::string> thumbnail(std::string_view encoded, int32_t width, int32_t height,
                                     PictureFormat to);

}  // namespace pwhost::engine
