// The picture wrapper's host commands on real images. The images are made
// here by libvips, and every result is checked by decoding it with libvips.
#include <vips/vips.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CPicture.h"
#include "C_PICTURE.h"
#include "fixtures/ValuesTest.h"

namespace {

using PictureCommandTest = ValuesTest;

// Lets unique_ptr drop the GObject reference. unique_ptr does not call its deleter for null, so an
// Image made from a failed libvips call needs no special case.
struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

void startVips() {
    // The static initialiser runs vips_init once, on the first call; later calls only check its
    // result again. A failed ASSERT returns from this function alone, so the caller still carries
    // on.
    static const bool started = vips_init("pellwick-tests") == 0;
    ASSERT_TRUE(started) << vips_error_buffer();
}

// A width x height RGB gradient, no two neighbouring pixels alike, encoded as suffix.
std::string makeImage(int width, int height, const char* suffix) {
    startVips();
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are stored row by row, three bytes each: in an image 3 wide, pixel (2, 1)
            // starts at (1 * 3 + 2) * 3 = 15.
            uint8_t* px = &rgb[static_cast<size_t>((y * width + x) * 3)];
            // The ramp runs from 0 to 255: a width of 3 gives 0, 127 and 255. For a width of 1 the
            // divisor is 1, which avoids dividing by zero.
            px[0] = static_cast<uint8_t>(255 * x / (width > 1 ? width - 1 : 1));
            px[1] = static_cast<uint8_t>(255 * y / (height > 1 ? height - 1 : 1));
            // Blue stays between 40 and 239 and wraps at 200, so it changes by a different rule
            // than the two ramps.
            px[2] = static_cast<uint8_t>(40 + (x * 7 + y * 13) % 200);
        }
    // libvips takes its own copy of the pixels, so the image does not depend on the vector.
    Image image(vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR));
    void* buffer = nullptr;
    size_t length = 0;
    // The suffix selects the encoder, and the last nullptr ends the variadic option list. On
    // failure the test is marked as failed and the caller gets an empty string, which decode turns
    // into nullopt.
    if (!image || vips_image_write_to_buffer(image.get(), suffix, &buffer, &length, nullptr) != 0) {
        ADD_FAILURE() << "libvips could not make a " << suffix << ": " << vips_error_buffer();
        return {};
    }
    std::string out(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return out;
}

// What a test compares after decoding. It owns copies of everything, so it outlives the libvips
// image and the encoded bytes.
struct Decoded {
    std::string loader;  // the libvips loader class that reads the bytes
    int width = 0, height = 0, bands = 0;
    std::vector<uint8_t> pixels;  // 8-bit, band-interleaved
};

// Decodes bytes to 8-bit pixels and gives nullopt when they are empty, of no known format or fail
// to decode. The input must stay alive throughout, because libvips reads from the caller's buffer
// without copying it.
std::optional<Decoded> decode(const std::string& bytes) {
    startVips();
    if (bytes.empty()) return std::nullopt;
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    if (!loader || !image) return std::nullopt;
    Decoded d{loader, vips_image_get_width(image.get()), vips_image_get_height(image.get()),
              vips_image_get_bands(image.get()), {}};
    VipsImage* cast = nullptr;
    if (vips_cast_uchar(image.get(), &cast, nullptr) != 0) return std::nullopt;
    // Takes over the reference that the cast returned, so the early return below releases it too.
    Image owned(cast);
    size_t size = 0;
    // libvips evaluates lazily, so damaged pixel data may fail only here, after the header has
    // been read without trouble.
    void* memory = vips_image_write_to_memory(cast, &size);
    if (!memory) return std::nullopt;
    d.pixels.assign(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
    g_free(memory);
    return d;
}

// The encoded bytes of a picture's first representation, as the host keeps them.
std::string firstBytes(PA_Picture p) {
    auto r = pwhost::pictureRepresentations(p);
    return r.empty() ? std::string() : *r[0].bytes;
}

// Copies out what the wrapper holds for a type. A null pointer becomes an empty string, so a
// missing type can be compared like any other result.
std::string bytesFor(CPicture& picture, const CUTF8String& type) {
    const uint8_t* p = picture.getBytesPtr(&type);
    return p ? std::string(reinterpret_cast<const char*>(p), picture.getBytesLength(&type)) : std::string();
}

// Takes over one reference and releases it at the end of the scope, also when an ASSERT leaves the
// test early. Copying is deleted because two holders would release the same reference twice.
struct HeldPicture {
    explicit HeldPicture(PA_Picture taken) : p(taken) {}
    ~HeldPicture() { pwhost::releasePicture(p); }
    HeldPicture(const HeldPicture&) = delete;
    HeldPicture& operator=(const HeldPicture&) = delete;
    PA_Picture p;
};

const uint8_t* data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t size(const std::string& s) { return static_cast<uint32_t>(s.size()); }

}  // namespace

TEST_F(PictureCommandTest, RepresentationsHandOutTheirOwnEncodings) {
    const std::string png = makeImage(3, 2, ".png"), jpg = makeImage(3, 2, ".jpg");
    // Both representations list .png, the second one beside .jpg. Asking for .png must still give
    // the real PNG that comes first.
    HeldPicture held(pwhost::createPictureForTest({{".png", png}, {".jpg;.png", jpg}}));
    CPicture picture;
    picture.setPicture(held.p);
    EXPECT_EQ(picture.getCount(), 2u);
    EXPECT_EQ(decode(bytesFor(picture, ".png"))->loader, "VipsForeignLoadPngBuffer");
    EXPECT_EQ(decode(bytesFor(picture, ".jpg"))->loader, "VipsForeignLoadJpegBuffer");
    EXPECT_EQ(bytesFor(picture, ".jpg"), jpg);
}

TEST_F(PictureCommandTest, ReadsAPictureFile) {
    const std::string png = makeImage(4, 3, ".png");
    const auto path = std::filesystem::temp_directory_path() /
                      ("pellwick-picture-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".png");
    std::ofstream(path, std::ios::binary) << png;

    C_PICTURE picture;
    CUTF8String p = path.string();
    picture.fromFileAtPath(&p);
    // The file is gone before the checks, so they see what the wrapper read into memory.
    std::filesystem::remove(path);
    EXPECT_EQ(firstBytes(picture.getPicture()), png);
    EXPECT_EQ(pwhost::pictureReferenceCount(picture.getPicture()), 1u);
    CUTF8String type = ".png";
    EXPECT_EQ(picture.getBytesLength(&type), png.size());
}

TEST_F(PictureCommandTest, FileWithPictureMagicButNoPictureIsNotRead) {
    const auto path = std::filesystem::temp_directory_path() / "pellwick-broken.png";
    // Only the 8-byte PNG signature is genuine, so the file passes a check of its first bytes but
    // has no header chunk to decode.
    std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "garbage";
    CPicture picture;
    // The wrapper starts with a valid picture, so the count of 0 below shows that a failed read
    // empties it and does not keep the old picture.
    picture.setBytes(data(makeImage(2, 2, ".png")), size(makeImage(2, 2, ".png")));
    CUTF8String p = path.string();
    picture.fromFileAtPath(&p);
    std::filesystem::remove(path);
    EXPECT_EQ(picture.getCount(), 0u);
}

TEST_F(PictureCommandTest, CopiesDecodeAsTheNamedEncoding) {
    const std::string jpg = makeImage(5, 4, ".jpg");
    C_PICTURE picture;
    picture.setBytes(data(jpg), size(jpg));
    const PA_Picture own = picture.getPicture();
    struct Case {
        PA_Picture (C_PICTURE::*make)() const;
        const char* loader;
    };
    for (const Case& c : {Case{&C_PICTURE::createCopyPNG, "VipsForeignLoadPngBuffer"},
                          Case{&C_PICTURE::createCopyTIF, "VipsForeignLoadTiffBuffer"},
                          Case{&C_PICTURE::createCopyJPG, "VipsForeignLoadJpegBuffer"}}) {
        HeldPicture copy((picture.*c.make)());
        // The source is a JPEG already, yet createCopyJPG must also return a new picture and not
        // the wrapper's own.
        ASSERT_NE(copy.p, own) << c.loader;
        auto d = decode(firstBytes(copy.p));
        ASSERT_TRUE(d) << c.loader;
        EXPECT_EQ(d->loader, c.loader);
        EXPECT_EQ(d->width, 5);
        EXPECT_EQ(d->height, 4);
        EXPECT_EQ(pwhost::pictureReferenceCount(copy.p), 1u);
    }
    EXPECT_EQ(picture.getPicture(), own);
    EXPECT_EQ(firstBytes(own), jpg);
}

TEST_F(PictureCommandTest, CopyToAnEncodingThePictureHasTakesThatRepresentation) {
    const std::string png = makeImage(3, 2, ".png"), jpg = makeImage(3, 2, ".jpg");
    // The JPEG comes first, so a copy made by converting the first representation would differ
    // from the stored PNG bytes.
    HeldPicture held(pwhost::createPictureForTest({{".jpg", jpg}, {".png", png}}));
    CPicture picture;
    picture.setPicture(held.p);
    HeldPicture copy(picture.createCopy(".png"));
    EXPECT_EQ(firstBytes(copy.p), png);
    EXPECT_EQ(pwhost::pictureRepresentations(copy.p).size(), 1u);
}

TEST_F(PictureCommandTest, GreyScaleHasOneBandOrEqualChannels) {
    for (const char* suffix : {".png", ".jpg"}) {
        const std::string colour = makeImage(6, 5, suffix);
        CPicture picture;
        picture.setBytes(data(colour), size(colour));
        CUTF8String type = suffix;
        // Fetches the bytes once before the request count is taken. The same fetch after the
        // conversion must leave the count unchanged, so neither it nor createGrayScale may ask the
        // host for the data again.
        picture.getBytesPtr(&type);
        const uint64_t fetched = pwhost::pictureDataRequests(picture.getPicture());

        HeldPicture grey(picture.createGrayScale());
        ASSERT_NE(grey.p, picture.getPicture());
        auto d = decode(firstBytes(grey.p));
        ASSERT_TRUE(d) << suffix;
        EXPECT_EQ(d->width, 6);
        EXPECT_EQ(d->height, 5);
        // Grey may be encoded as a single band or as three equal channels. The loop steps by the
        // band count, so a fourth band would be skipped; two bands fail the check in the other
        // branch.
        if (d->bands >= 3) {
            for (size_t i = 0; i + 2 < d->pixels.size(); i += static_cast<size_t>(d->bands)) {
                EXPECT_EQ(d->pixels[i], d->pixels[i + 1]);
                EXPECT_EQ(d->pixels[i], d->pixels[i + 2]);
            }
        } else {
            EXPECT_EQ(d->bands, 1) << suffix;
        }
        EXPECT_EQ(decode(colour)->bands, 3);
        EXPECT_EQ(firstBytes(picture.getPicture()), colour) << "the wrapper's own picture is unchanged";
        EXPECT_EQ(bytesFor(picture, type), colour);
        EXPECT_EQ(pwhost::pictureDataRequests(picture.getPicture()), fetched);
    }
}

TEST_F(PictureCommandTest, SizeIsWhatTheEngineReads) {
    for (const char* suffix : {".png", ".jpg", ".tif"}) {
        const std::string bytes = makeImage(7, 3, suffix);
        CPicture picture;
        picture.setBytes(data(bytes), size(bytes));
        uint32_t width = 0, height = 0;
        picture.getSize(width, height);
        auto d = decode(bytes);
        ASSERT_TRUE(d);
        EXPECT_EQ(width, static_cast<uint32_t>(d->width)) << suffix;
        EXPECT_EQ(height, static_cast<uint32_t>(d->height)) << suffix;
        // The count is still 1 after getSize, so it left no reference of its own behind.
        EXPECT_EQ(pwhost::pictureReferenceCount(picture.getPicture()), 1u) << "lent, not handed over";
    }
}

TEST_F(PictureCommandTest, ThumbnailsFitTheBoxAndKeepTheAspectRatio) {
    const std::string wide = makeImage(40, 20, ".png");
    C_PICTURE picture;
    picture.setBytes(data(wide), size(wide));
    struct Case {
        uint32_t boxWidth, boxHeight;
        int width, height;
    };
    // The smaller of the two ratios sets the scale for the 40 x 20 source. A 10 x 10 box gives
    // 1/4, so 10 x 5; 30 x 6 is limited by its height, 6/20, so 12 x 6; 8 x 100 is limited by its
    // width, 8/40, so 8 x 4.
    for (const Case& c : {Case{10, 10, 10, 5}, Case{30, 6, 12, 6}, Case{8, 100, 8, 4}}) {
        HeldPicture thumbnail(picture.createThumbnail(c.boxWidth, c.boxHeight));
        auto d = decode(firstBytes(thumbnail.p));
        ASSERT_TRUE(d) << c.boxWidth << "x" << c.boxHeight;
        EXPECT_EQ(d->loader, "VipsForeignLoadPngBuffer");
        EXPECT_EQ(d->width, c.width);
        EXPECT_EQ(d->height, c.height);
    }
    // The thumbnails are separate pictures: the source keeps its bytes and its single reference.
    EXPECT_EQ(firstBytes(picture.getPicture()), wide);
    EXPECT_EQ(pwhost::pictureReferenceCount(picture.getPicture()), 1u);
}
