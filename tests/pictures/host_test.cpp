// The host's picture store and the services around it, called through the
// kit's PA_ functions as the plug-in calls them.
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ValuesTest.h"
#include "ledger/Errors.h"

using pwhost::Resource;

namespace {

using PictureHostTest = ValuesTest;

// The 20 bytes are the 8 of the PNG signature, 11 of filler and the literal's closing NUL; the
// JPEG string's 9 stop before its NUL.
const std::string kPngStart("\x89PNG\r\n\x1a\n-rest-of-it", 20);
const std::string kJpegStart("\xFF\xD8\xFF\xE0-rest", 9);

PA_Picture create(const std::string& bytes) {
    return PA_CreatePicture(const_cast<char*>(bytes.data()), static_cast<PA_long32>(bytes.size()));
}

// With no handle the call asks for the type alone. A null string becomes "", and the call's
// outcome stays in PA_GetLastError, which is why some tests call this and drop the text.
std::string typeText(PA_Picture p, int32_t index) {
    PA_Unistring t = PA_GetPictureData(p, index, nullptr);
    return t.fString ? pwhost::utf8FromUtf16(pwhost::textUnits(t)) : "";
}

}  // namespace

TEST_F(PictureHostTest, CreatedPicturesCarryOneRepresentationNamedByTheirBytes) {
    struct Case {
        std::string bytes;
        const char* type;
    };
    // The TIFF signature contains a NUL, so its length of 4 is given; built from the bare literal,
    // the string would end after three bytes.
    for (const Case& c : {Case{kPngStart, ".png"}, Case{kJpegStart, ".jpg;.jpeg"},
                          Case{std::string("II*\0", 4) + "tiff", ".tif;.tiff"}, Case{"GIF89a...", ".gif"}}) {
        PA_Picture p = create(c.bytes);
        ASSERT_NE(p, nullptr) << c.type;
        EXPECT_EQ(typeText(p, 1), c.type);
        EXPECT_EQ(PA_GetLastError(), 0);
        typeText(p, 2);
        EXPECT_NE(PA_GetLastError(), 0) << "past the last representation";
        PA_DisposePicture(p);
    }
}

TEST_F(PictureHostTest, NoBytesGiveAnEmptyPictureAndUnknownBytesNone) {
    // The braced list is built before the first pass, so all three pictures exist together. A null
    // pointer counts as no bytes whatever length comes with it, here 5.
    for (PA_Picture p : {PA_CreatePicture(nullptr, 0), PA_CreatePicture(nullptr, 5),
                         PA_CreatePicture(const_cast<char*>("x"), 0)}) {
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(pwhost::pictureRepresentations(p).empty());
        typeText(p, 1);
        EXPECT_NE(PA_GetLastError(), 0);
        PA_DisposePicture(p);
    }
    // Bytes that match no known signature give null and an error, so there is no picture to
    // dispose of here.
    EXPECT_EQ(PA_CreatePicture(const_cast<char*>("plain text"), 10), nullptr);
    EXPECT_NE(PA_GetLastError(), 0);
}

TEST_F(PictureHostTest, PictureDataFillsTheHandleWithTheRepresentationsBytes) {
    // Indexes count from 1: of these two representations, 2 picks ".jpg", while 0, -1 and 3 below
    // all fall outside.
    PA_Picture p = pwhost::createPictureForTest({{".png", "one"}, {".jpg", "second"}});
    PA_Handle h = PA_NewHandle(0);
    PA_Unistring t = PA_GetPictureData(p, 2, h);
    EXPECT_EQ(PA_GetLastError(), 0);
    EXPECT_EQ(pwhost::textUnits(t), u".jpg");
    EXPECT_EQ(pwhost::handleBytes(h), pwtest::bytes("second"));
    EXPECT_EQ(pwhost::pictureDataRequests(p), 1u);

    for (int32_t index : {0, -1, 3}) {
        PA_GetPictureData(p, index, h);
        EXPECT_NE(PA_GetLastError(), 0) << index;
    }
    // The three refused requests left the handle with the bytes of the last good one.
    EXPECT_EQ(pwhost::handleBytes(h), pwtest::bytes("second"));
    PA_DisposeHandle(h);
    PA_DisposePicture(p);
}

TEST_F(PictureHostTest, EveryReferenceIsItsOwnLedgerEntry) {
    // Counts are compared with this starting value. The three references add three entries
    // although only two pictures exist: p is held twice, at one address, and copy once.
    const size_t live = pwhost::ledger().live(Resource::Picture);
    PA_Picture p = create(kPngStart);
    PA_Picture again = PA_DuplicatePicture(p, 1);
    PA_Picture copy = PA_DuplicatePicture(p, 0);
    EXPECT_EQ(again, p);
    EXPECT_NE(copy, p);
    EXPECT_EQ(pwhost::pictureReferenceCount(p), 2u);
    EXPECT_EQ(pwhost::ledger().live(Resource::Picture), live + 3);
    EXPECT_EQ(*pwhost::pictureRepresentations(copy)[0].bytes, kPngStart);

    PA_DisposePicture(again);
    EXPECT_TRUE(pwhost::isLivePicture(p));
    PA_DisposePicture(p);
    EXPECT_FALSE(pwhost::isLivePicture(p));
    // Two disposals went through this address, but only the one that gave up the last reference
    // counts as a closing.
    EXPECT_EQ(pwhost::ledger().closings(Resource::Picture, p), 1u);
    PA_DisposePicture(copy);
    PA_DisposePicture(nullptr);
}

// Not on the fixture: these uses are meant to leave faults.
TEST(PictureHostFaults, UsingAReleasedPictureIsKeptAsAFault) {
    pwhost::initialiseLinkedKit(FourDPackex);
    PA_Picture p = PA_CreatePicture(nullptr, 0);
    // The ledger may already hold faults, so the test counts from here: the second disposal adds
    // one, then the duplication and the read of the released picture add one each, three in all.
    const size_t faults = pwhost::ledger().faults().size();
    PA_DisposePicture(p);
    PA_DisposePicture(p);
    EXPECT_EQ(pwhost::ledger().faults().size(), faults + 1);
    EXPECT_EQ(PA_DuplicatePicture(p, 1), nullptr);
    PA_GetPictureData(p, 1, nullptr);
    EXPECT_NE(PA_GetLastError(), 0);
    EXPECT_EQ(pwhost::ledger().faults().size(), faults + 3);
}

TEST_F(PictureHostTest, ManyThreadsShareOnePicture) {
    PA_Picture shared = create(kPngStart);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            // Each pass gives back both the shared reference and the copy it took, so after 8
            // times 500 passes the count must be 1 again; a lost update would show as another
            // number.
            for (int i = 0; i < 500; ++i) {
                PA_Picture again = PA_DuplicatePicture(shared, 1);
                PA_Picture own = PA_DuplicatePicture(shared, 0);
                PA_GetPictureData(own, 1, nullptr);
                PA_DisposePicture(own);
                PA_DisposePicture(again);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(pwhost::pictureReferenceCount(shared), 1u);
    PA_DisposePicture(shared);
}

TEST_F(PictureHostTest, LastErrorBelongsToTheThreadThatCausedIt) {
    PA_GetPictureData(nullptr, 1, nullptr);
    ASSERT_NE(PA_GetLastError(), 0);
    // Starting from -1 means that a 0 below can only have been read by the new thread.
    int32_t seen = -1;
    std::thread([&] { seen = PA_GetLastError(); }).join();
    EXPECT_EQ(seen, 0);
    EXPECT_NE(PA_GetLastError(), 0);
}

TEST_F(PictureHostTest, ConvertsBetweenUtf16AndUtf8InTheDestinationsUnits) {
    const std::u16string text = u"a\u00e9\u20ac\U0001D11E";  // 1, 2, 3 and 4 bytes in UTF-8
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    struct Case {
        // Room and written are in bytes for both directions, but the answer is in the
        // destination's units: bytes for UTF-8, 16-bit units for UTF-16.
        int32_t room;  // bytes in the destination
        int32_t answer;
        size_t written;  // bytes
    };
    // A character that does not fit whole is left out. With room for 9, the first three take 1 + 2
    // + 3 = 6 bytes and the last needs 4 more, so 6 is the answer; with room for 2, only the first
    // fits.
    for (const Case& c : {Case{64, 10, 10}, Case{10, 10, 10}, Case{9, 6, 6}, Case{2, 1, 1}, Case{0, 0, 0}}) {
        // The zero fill ends the output for the comparison below, which reads up to the first NUL.
        std::array<char, 64> out{};
        PA_long32 n = PA_ConvertCharsetToCharset(reinterpret_cast<char*>(const_cast<char16_t*>(text.data())),
                                                 static_cast<PA_long32>(2 * text.size()), eVTC_UTF_16, out.data(),
                                                 c.room, eVTC_UTF_8);
        EXPECT_EQ(n, c.answer) << "room " << c.room;
        EXPECT_EQ(std::string(out.data()), utf8.substr(0, c.written)) << "room " << c.room;
    }
    // The last character is a surrogate pair, so the whole text is 5 units in 10 bytes. Room for 9
    // bytes would hold four units, but that would split the pair, so three are written.
    for (const Case& c : {Case{64, 5, 10}, Case{10, 5, 10}, Case{9, 3, 6}, Case{7, 3, 6}}) {
        std::array<char16_t, 32> out{};
        PA_long32 n = PA_ConvertCharsetToCharset(const_cast<char*>(utf8.data()), static_cast<PA_long32>(utf8.size()),
                                                 eVTC_UTF_8, reinterpret_cast<char*>(out.data()), c.room, eVTC_UTF_16);
        EXPECT_EQ(n, c.answer) << "room " << c.room;
        EXPECT_EQ(std::u16string(out.data()), text.substr(0, c.written / 2)) << "room " << c.room;
    }
    char out[8] = {};
    // An answer of 0 also comes from a destination without room, so the error is what tells an
    // unknown character set apart.
    EXPECT_EQ(PA_ConvertCharsetToCharset(const_cast<char*>("a"), 1, eVTC_UTF_8, out, 8, static_cast<PA_4DCharSet>(99)), 0);
    EXPECT_NE(PA_GetLastError(), 0);
}

// The kit fills a variable in place; clearing it, which the host does,
// releases what it holds.
TEST_F(PictureHostTest, ClearingAVariableReleasesWhatItHolds) {
    PA_Variable text = PA_CreateVariable(eVK_Undefined);
    PA_Unistring held = pwhost::newText(u"held");
    // The variable now owns the text, so the test does not dispose of it; held.fString serves
    // afterwards only as the ledger's key.
    PA_SetStringVariable(&text, &held);
    EXPECT_EQ(pwhost::textUnits(text.uValue.fString), u"held");
    PA_ClearVariable(&text);
    EXPECT_FALSE(pwhost::ledger().isLive(Resource::Text, held.fString));
    EXPECT_EQ(text.fType, eVK_Undefined);

    PA_Picture p = create(kPngStart);
    PA_Variable picture = PA_CreateVariable(eVK_Undefined);
    PA_SetPictureVariable(&picture, p);
    EXPECT_EQ(PA_GetPictureVariable(picture), p);
    // Setting null does not release the picture that was there: p is the test's to release again,
    // until the variable takes it back below.
    PA_SetPictureVariable(&picture, nullptr);
    PA_ClearVariable(&picture);
    EXPECT_TRUE(pwhost::isLivePicture(p)) << "taken out before clearing";
    PA_SetPictureVariable(&picture, p);
    PA_ClearVariable(&picture);
    EXPECT_FALSE(pwhost::isLivePicture(p)) << "clearing releases what it holds";

    // A picture variable made of its kind comes with an empty picture of its own.
    PA_Variable empty = PA_CreateVariable(eVK_Picture);
    EXPECT_TRUE(pwhost::isLivePicture(PA_GetPictureVariable(empty)));
    PA_ClearVariable(&empty);
}

TEST_F(PictureHostTest, UnknownCommandsChangeNothing) {
    PA_Picture p = create(kPngStart);
    PA_Variable v = PA_CreateVariable(eVK_Undefined);
    PA_SetPictureVariable(&v, p);
    PA_Variable result = PA_ExecuteCommandByID(12345, &v, 1);
    EXPECT_NE(PA_GetLastError(), 0);
    EXPECT_EQ(result.fType, eVK_Undefined);
    EXPECT_EQ(PA_GetPictureVariable(v), p);
    // Too few parameters for the command: it does not run.
    PA_ExecuteCommandByID(679, &v, 1);
    EXPECT_NE(PA_GetLastError(), 0);
    EXPECT_EQ(PA_GetPictureVariable(v), p);
    // The variable still owns p after both refused commands, so clearing it is also what releases
    // the picture.
    PA_ClearVariable(&v);
}
