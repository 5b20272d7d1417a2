// CPicture and C_PICTURE against the host's picture store. The pictures here
// are built by the host's test support with chosen type texts; their bytes are
// never decoded, so nothing here needs the image engine.
#include <string>
#include <vector>

#include "CPicture.h"
#include "C_PICTURE.h"
#include "fixtures/ValuesTest.h"

using pwhost::Resource;
using pwhost::TestRepresentation;

namespace {

using PictureTest = ValuesTest;

// One reference held by the test, released when it goes.
struct HeldPicture {
    explicit HeldPicture(const std::vector<TestRepresentation>& r) : p(pwhost::createPictureForTest(r)) {}
    // Takes over a reference the caller already has, such as one handed out by createCopy, and
    // adds none.
    explicit HeldPicture(PA_Picture taken) : p(taken) {}
    // A test that gives its reference away sets p to null first, so that it is not released here a
    // second time.
    ~HeldPicture() { pwhost::releasePicture(p); }
    // A copy would release the same single reference again.
    HeldPicture(const HeldPicture&) = delete;
    HeldPicture& operator=(const HeldPicture&) = delete;
    PA_Picture p;
};

// Both carry ".png", so a lookup has to choose. The texts are 18 and 19 bytes long, so a length
// also tells which one was found.
const std::vector<TestRepresentation> kTwo = {{".png", "bytes of the first"}, {".jpg;.png", "bytes of the second"}};

std::string bytesFor(CPicture& picture, const CUTF8String& type) {
    const uint8_t* p = picture.getBytesPtr(&type);
    return p ? std::string(reinterpret_cast<const char*>(p), picture.getBytesLength(&type)) : std::string("<none>");
}

size_t references(PA_Picture p) { return pwhost::pictureReferenceCount(p); }
// Counts requests for bytes, not for type texts, which is how the tests see whether the wrapper
// used what it had kept.
uint64_t fetches(PA_Picture p) { return pwhost::pictureDataRequests(p); }

}  // namespace

TEST_F(PictureTest, FreshWrapperHoldsAnEmptyPictureOfItsOwn) {
    CPicture picture;
    EXPECT_TRUE(pwhost::isLivePicture(picture.getPicture()));
    // The wrapper makes this picture itself, so nobody else holds a reference to it.
    EXPECT_EQ(references(picture.getPicture()), 1u);
    EXPECT_EQ(picture.getCount(), 0u);
    CUTF8String png = ".png";
    EXPECT_EQ(picture.getBytesPtr(&png), nullptr);
    EXPECT_EQ(picture.getBytesLength(&png), 0u);
}

TEST_F(PictureTest, CountsRepresentationsAndMapsEachNameToTheFirstThatCarriesIt) {
    HeldPicture held(kTwo);
    CPicture picture;
    picture.setPicture(held.p);
    EXPECT_EQ(picture.getPicture(), held.p);
    // One reference is the test's and one the wrapper's: installing a picture shares it and does
    // not take over the caller's reference.
    EXPECT_EQ(references(held.p), 2u);
    EXPECT_EQ(picture.getCount(), 2u);
    EXPECT_EQ(fetches(held.p), 0u) << "counting asks for type texts only";

    EXPECT_EQ(bytesFor(picture, ".png"), "bytes of the first");
    // The second type text is a list, ".jpg;.png", and each name in it can be found alone.
    EXPECT_EQ(bytesFor(picture, ".jpg"), "bytes of the second");
}

TEST_F(PictureTest, NamesMatchByExactBytes) {
    HeldPicture held(kTwo);
    CPicture picture;
    picture.setPicture(held.p);
    // Near misses: wrong case, a missing dot, a trailing space, the whole list instead of one
    // name, the separator alone and the empty name.
    for (const char* name : {"", ".PNG", ".Jpg", "png", ".png ", ".jpg;.png", ";"}) {
        CUTF8String type = name;
        EXPECT_EQ(picture.getBytesPtr(&type), nullptr) << '"' << name << '"';
        EXPECT_EQ(picture.getBytesLength(&type), 0u) << '"' << name << '"';
    }
    EXPECT_EQ(picture.getBytesPtr(nullptr), nullptr);
    // A name is looked up among the type texts, so a miss never asks the host for bytes.
    EXPECT_EQ(fetches(held.p), 0u);
}

TEST_F(PictureTest, KeepsOneRepresentationAndFetchesItOnce) {
    HeldPicture held(kTwo);
    CPicture picture;
    picture.setPicture(held.p);
    CUTF8String png = ".png", jpg = ".jpg";

    const uint8_t* first = picture.getBytesPtr(&png);
    // Served from the bytes the call before it fetched. The three calls for ".png" make one
    // request together.
    EXPECT_EQ(picture.getBytesLength(&png), 18u);
    EXPECT_EQ(picture.getBytesPtr(&png), first);
    EXPECT_EQ(fetches(held.p), 1u);

    EXPECT_EQ(bytesFor(picture, jpg), "bytes of the second");
    EXPECT_EQ(picture.getBytesLength(&jpg), 19u);
    EXPECT_EQ(fetches(held.p), 2u);

    // The wrapper has room for one representation only, so going back to the first costs a third
    // request.
    EXPECT_EQ(bytesFor(picture, png), "bytes of the first");
    EXPECT_EQ(fetches(held.p), 3u) << "another representation replaced the kept bytes";
}

TEST_F(PictureTest, FailedFetchKeepsTheEarlierBytesAndIsTriedAgain) {
    // The true marks a representation whose bytes the host refuses to hand out, though its type
    // text can be read.
    HeldPicture held({{".png", "readable"}, {".gif", "never handed out", true}});
    CPicture picture;
    picture.setPicture(held.p);
    CUTF8String png = ".png", gif = ".gif";

    EXPECT_EQ(bytesFor(picture, png), "readable");
    EXPECT_EQ(picture.getBytesPtr(&gif), nullptr);
    EXPECT_EQ(picture.getBytesLength(&gif), 0u);
    // One request for ".png" and two for ".gif": the pointer and the length each try again, as a
    // failure is not remembered.
    EXPECT_EQ(fetches(held.p), 3u);

    EXPECT_EQ(bytesFor(picture, png), "readable");
    EXPECT_EQ(fetches(held.p), 3u) << "the bytes fetched before the failure are still kept";
}

TEST_F(PictureTest, InstallingNoneOrTheHeldPictureChangesNothing) {
    HeldPicture held(kTwo);
    CPicture picture;
    picture.setPicture(held.p);
    CUTF8String png = ".png";
    picture.getBytesPtr(&png);

    // Null is ignored and does not empty the wrapper.
    picture.setPicture(nullptr);
    // Installing what is already held must neither add a reference nor drop the kept bytes, hence
    // 2 references and a single request below.
    picture.setPicture(picture.getPicture());
    EXPECT_EQ(picture.getPicture(), held.p);
    EXPECT_EQ(references(held.p), 2u);
    EXPECT_EQ(picture.getCount(), 2u);
    EXPECT_EQ(bytesFor(picture, png), "bytes of the first");
    EXPECT_EQ(fetches(held.p), 1u);
}

TEST_F(PictureTest, InstallingAnotherPictureReleasesTheOldAndStartsAfresh) {
    HeldPicture first(kTwo);
    HeldPicture second(std::vector<TestRepresentation>{{".gif", "gif"}});
    CPicture picture;
    // The wrapper's first picture, noted because the wrapper has its only reference: installing
    // another must end it, exactly once.
    PA_Picture empty = picture.getPicture();
    picture.setPicture(first.p);
    EXPECT_FALSE(pwhost::isLivePicture(empty));
    EXPECT_EQ(pwhost::ledger().closings(Resource::Picture, empty), 1u);

    CUTF8String png = ".png";
    picture.getBytesPtr(&png);
    picture.setPicture(second.p);
    EXPECT_EQ(references(first.p), 1u);
    EXPECT_EQ(picture.getCount(), 1u);
    // The bytes of ".png" were kept from the first picture. They must not answer for the second,
    // which has no such type.
    EXPECT_EQ(bytesFor(picture, png), "<none>");
    EXPECT_EQ(bytesFor(picture, ".gif"), "gif");
}

TEST_F(PictureTest, SetBytesInstallsAPictureOnlyTheWrapperHolds) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
    CPicture picture;
    picture.setBytes(reinterpret_cast<const uint8_t*>(png.data()), static_cast<uint32_t>(png.size()));
    EXPECT_EQ(picture.getCount(), 1u);
    // The new picture arrives with one reference and the wrapper takes that over. A count of 2
    // would mean a leak.
    EXPECT_EQ(references(picture.getPicture()), 1u);
    EXPECT_EQ(bytesFor(picture, ".png"), png);

    // Bytes that are no picture build none: the wrapper keeps what it held.
    PA_Picture before = picture.getPicture();
    picture.setBytes(reinterpret_cast<const uint8_t*>("not a picture"), 13);
    EXPECT_EQ(picture.getPicture(), before);
    EXPECT_EQ(bytesFor(picture, ".png"), png);
}

TEST_F(PictureTest, ReadsAndWritesParameterCellsByTheReferenceRules) {
    HeldPicture held(kTwo);
    HeldPicture other(std::vector<TestRepresentation>{{".gif", "gif"}});
    // The cells hold plain pointers and add no references: at this point cells[0] and cells[1]
    // stand on those of held and other.
    PA_Picture cells[3] = {held.p, other.p, nullptr};
    void* params[3] = {&cells[0], &cells[1], &cells[2]};

    CPicture picture;
    PA_Picture own = picture.getPicture();
    // Parameters are numbered from 1, so index 0 names none and the wrapper keeps its own picture.
    picture.fromParamAtIndex(params, 0);
    EXPECT_EQ(picture.getPicture(), own);
    picture.fromParamAtIndex(params, 1);
    EXPECT_EQ(picture.getPicture(), held.p);
    // Reading a cell leaves the cell's reference in place and adds one for the wrapper.
    EXPECT_EQ(references(held.p), 2u);

    picture.toParamAtIndex(params, 1);  // the cell already holds it
    EXPECT_EQ(references(held.p), 2u);

    // Writing a cell releases what it held. The reference therefore passes from other to the cell,
    // or other would release it again at the end.
    other.p = nullptr;  // the cell's reference is the only one
    PA_Picture replaced = cells[1];
    picture.toParamAtIndex(params, 2);
    EXPECT_EQ(cells[1], held.p);
    EXPECT_FALSE(pwhost::isLivePicture(replaced));
    EXPECT_EQ(pwhost::ledger().closings(Resource::Picture, replaced), 1u);

    // This cell was null, so there is nothing to release and it just gains a reference. Index 0 in
    // the next call is ignored.
    picture.toParamAtIndex(params, 3);
    picture.toParamAtIndex(params, 0);
    EXPECT_EQ(cells[2], held.p);
    // One each for held, the wrapper, cells[1] and cells[2]; cells[0] still leans on the one of
    // held.
    EXPECT_EQ(references(held.p), 4u);

    // The two written cells own their references, and nothing else would release them.
    pwhost::releasePicture(cells[1]);
    pwhost::releasePicture(cells[2]);
}

TEST_F(PictureTest, SetReturnHandsOverANewReference) {
    HeldPicture held(kTwo);
    C_PICTURE picture;
    picture.setPicture(held.p);
    PA_ResultCell cell = 0;
    picture.setReturn(&cell);
    auto* result = reinterpret_cast<PA_Picture>(static_cast<uintptr_t>(cell));
    EXPECT_EQ(result, held.p);
    // The test, the wrapper and the result cell hold one each. Whoever receives the result has to
    // release it, as the test does next.
    EXPECT_EQ(references(held.p), 3u);
    pwhost::releasePicture(result);
}

// Host commands that cannot do their work: the wrapper takes what the
// variables still hold, and its own picture and state stay as they were.
TEST_F(PictureTest, FailingHostCommandsLeaveTheWrapperAsItWas) {
    HeldPicture held(kTwo);
    CPicture picture;
    picture.setPicture(held.p);
    CUTF8String png = ".png";
    picture.getBytesPtr(&png);

    {
        // The block ends the copy's life early, so that its reference is gone before the count of
        // 2 is checked further down.
        HeldPicture copy(picture.createCopy(".nothing-knows-this"));
        EXPECT_EQ(copy.p, held.p) << "the unconverted new reference";
        EXPECT_EQ(references(held.p), 3u);
    }
    // A size of 0 by 0 cannot be drawn. What comes back is a live, empty picture, not null and not
    // the source.
    HeldPicture thumbnail(picture.createThumbnail(0, 0));
    EXPECT_TRUE(pwhost::isLivePicture(thumbnail.p));
    EXPECT_NE(thumbnail.p, held.p);
    EXPECT_TRUE(pwhost::pictureRepresentations(thumbnail.p).empty()) << "the fresh picture";

    EXPECT_EQ(picture.getPicture(), held.p);
    EXPECT_EQ(references(held.p), 2u);
    EXPECT_EQ(picture.getCount(), 2u);
    EXPECT_EQ(bytesFor(picture, png), "bytes of the first");
    // Still the request made before the commands: the kept bytes came through both failures.
    EXPECT_EQ(fetches(held.p), 1u);
}

TEST_F(PictureTest, SizeOfAPictureWithoutPixelsIsZero) {
    CPicture picture;
    // Starting at 7 shows that the zeros are written by the call.
    uint32_t width = 7, height = 7;
    picture.getSize(width, height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
}

TEST_F(PictureTest, ReadingAFileThatIsNoPictureInstallsAnEmptyPicture) {
    HeldPicture held(kTwo);
    CPicture picture;
    picture.setPicture(held.p);
    // A path with no file, a readable file that holds no picture, and an empty path. Unlike
    // setBytes, which keeps the old picture on bad bytes, reading a file replaces it in each case.
    for (const char* path : {"/nonexistent/picture.png", PELLWICK_SOURCE_DIR "/CMakeLists.txt", ""}) {
        CUTF8String p = path;
        picture.fromFileAtPath(&p);
        EXPECT_EQ(picture.getCount(), 0u) << path;
        EXPECT_NE(picture.getPicture(), held.p);
    }
    // The first round dropped the wrapper's reference to held; the later rounds replaced only
    // empty pictures and must not release it again.
    EXPECT_EQ(references(held.p), 1u);
}
