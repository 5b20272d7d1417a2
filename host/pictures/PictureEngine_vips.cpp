// The image engine on libvips. Images are opened lazily from the encoded
// bytes with sequential access, so a job streams through the pixels instead
// of holding the decoded image; thumbnails shrink while loading.
#include "pictures/PictureEngine.h"

#include <vips/vips.h>

#include <memory>
#include <mutex>

namespace pwhost::engine {

namespace {

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

bool started() {
    static const bool ok = [] {
        if (vips_init("pellwick-host") != 0) return false;
        // The operation cache would keep images that point into buffers the
        // store frees afterwards; every job here is made once anyway.
        vips_cache_set_max(0);
        return true;
    }();
    return ok;
}

const char* suffix(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png: return ".png";
        case PictureFormat::Jpeg: return ".jpg";
        case PictureFormat::Tiff: return ".tif";
        case PictureFormat::Gif: return ".gif";
        case PictureFormat::WebP: return ".webp";
        case PictureFormat::Bmp: return ".bmp";
        default: return nullptr;
    }
}

// The failed job's message is of no use to anyone; do not let them pile up.
template <typename T>
std::optional<T> failed() {
    vips_error_clear();
    return std::nullopt;
}

Image open(std::string_view encoded, bool sequential) {
    if (encoded.empty()) return nullptr;
    VipsImage* image = sequential
        ? vips_image_new_from_buffer(encoded.data(), encoded.size(), "", "access",
                                     VIPS_ACCESS_SEQUENTIAL, nullptr)
        : vips_image_new_from_buffer(encoded.data(), encoded.size(), "", nullptr);
    return Image(image);
}

std::optional<std::string> write(VipsImage* image, PictureFormat to) {
    const char* ext = suffix(to);
    if (!ext) return failed<std::string>();
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_image_write_to_buffer(image, ext, &buffer, &length, nullptr) != 0)
        return failed<std::string>();
    std::unique_ptr<void, decltype(&g_free)> owner(buffer, &g_free);
    return std::string(static_cast<const char*>(buffer), length);
}

}  // namespace

bool available() { return started(); }

bool canWrite(PictureFormat format) {
    const char* ext = suffix(format);
    if (!ext || !started()) return false;
    if (vips_foreign_find_save_buffer(ext)) return true;
    vips_error_clear();
    return false;
}

std::optional<PixelSize> measure(std::string_view encoded) {
    if (!started()) return std::nullopt;
    Image image = open(encoded, false);
    if (!image) return failed<PixelSize>();
    return PixelSize{vips_image_get_width(image.get()), vips_image_get_height(image.get())};
}

std::optional<std::string> convert(std::string_view encoded, PictureFormat to) {
    if (!started()) return std::nullopt;
    Image image = open(encoded, true);
    if (!image) return failed<std::string>();
    return write(image.get(), to);
}

std::optional<std::string> greyScale(std::string_view encoded, PictureFormat to) {
    if (!started()) return std::nullopt;
    Image image = open(encoded, true);
    if (!image) return failed<std::string>();
    VipsImage* grey = nullptr;
    if (vips_colourspace(image.get(), &grey, VIPS_INTERPRETATION_B_W, nullptr) != 0)
        return failed<std::string>();
    return write(Image(grey).get(), to);
}

std::optional<std::string> thumbnail(std::string_view encoded, int32_t width, int32_t height,
                                     PictureFormat to) {
    if (!started() || encoded.empty() || width <= 0 || height <= 0) return std::nullopt;
    VipsImage* thumb = nullptr;
    // libvips reads the buffer only; its interface is not const-qualified.
    if (vips_thumbnail_buffer(const_cast<char*>(encoded.data()), encoded.size(), &thumb, width,
                              "height", height, nullptr) != 0)
        return failed<std::string>();
    return write(Image(thumb).get(), to);
}

}  // namespace pwhost::engine
