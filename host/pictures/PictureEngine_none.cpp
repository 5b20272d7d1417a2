// The engine of a build without libvips: it reports failure for every job.
#ifndef PELLWICK_HOST_HAS_VIPS

#include "pictures/PictureEngine.h"

namespace pwhost::engine {

bool available() { return false; }
bool canWrite(PictureFormat) { return false; }
std::optional<PixelSize> measure(std::string_view) { return std::nullopt; }
std::optional<std::string> convert(std::string_view, PictureFormat) { return std::nullopt; }
std::optional<std::string> greyScale(std::string_view, PictureFormat) { return std::nullopt; }
std::optional<std::string> thumbnail(std::string_view, int32_t, int32_t, PictureFormat) { return std::nullopt; }

}  // namespace pwhost::engine

#endif
