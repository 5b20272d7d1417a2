// The host's picture store and the routines around it, called through the
// routine table as a plug-in calls them.
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/HostTest.h"
#include "ledger/Errors.h"

using pwhost::Resource;

namespace {

using PictureHostTest = pwtest::HostTest;

const PA_HostRoutines& host() { return pwhost::hostRoutines(); }

// The 8 signature bytes, 11 bytes of filler and the literal's own closing zero make the 20. The
// length is given because these are raw bytes, not text.
const std::string kPngStart("\x89PNG\r\n\x1a\n-rest-of-it", 20);
const std::string kJpegStart("\xFF\xD8\xFF\xE0-rest", 9);

// The caller owns the one reference this returns and must dispose of it. A refusal comes back as
// null, with the reason left in the last error.
PA_Picture create(const std::string& bytes) {
    return host().CreatePicture(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Passes no handle, so only the type text is asked for. A refused index gives an empty string
// here, which is why callers look at the last error to tell failure from an answer.
std::string typeText(PA_Picture p, int32_t index) {
    PA_Unistring t = host().GetPictureData(p, index, nullptr);
    return t.fString ? pwhost::utf8FromUtf16(std::u16string(t.fString, static_cast<size_t>(t.fLength))) : "";
}

}  // namespace

TEST_F(PictureHostTest, CreatedPicturesCarryOneRepresentationNamedByTheirBytes) {
    struct Case {
        std::string bytes;
        const char* type;
    };
    // The explicit length 4 keeps the zero byte of the TIFF mark; built from a plain literal, the
    // string would stop after three bytes.
    for (const Case& c : {Case{kPngStart, ".png"}, Case{kJpegStart, ".jpg;.jpeg"},
                          Case{std::string("II*\0", 4) + "tiff", ".tif;.tiff"}, Case{"GIF89a...", ".gif"}}) {
        PA_Picture p = create(c.bytes);
        ASSERT_NE(p, nullptr) << c.type;
        EXPECT_EQ(typeText(p, 1), c.type);
        EXPECT_EQ(host().GetLastError(), 0);
        // Indexes start at 1, so 2 is the first one past a single representation. The text is
        // dropped because only the error it leaves matters.
        typeText(p, 2);
        EXPECT_NE(host().GetLastError(), 0) << "past the last representation";
        host().DisposePicture(p);
    }
}

TEST_F(PictureHostTest, NoBytesGiveAnEmptyPictureAndUnknownBytesNone) {
    // A null pointer or a zero length is enough for an empty picture. The pair of null and 5 shows
    // that the length is not trusted when there is nothing to read.
    for (PA_Picture p : {host().CreatePicture(nullptr, 0), host().CreatePicture(nullptr, 5),
                         host().CreatePicture("x", 0)}) {
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(pwhost::pictureRepresentations(p).empty());
        // An empty picture has no representation 1 either, so even the lowest index is refused.
        typeText(p, 1);
        EXPECT_NE(host().GetLastError(), 0);
        host().DisposePicture(p);
    }
    // Bytes that are present but match no known kind are an error, unlike no bytes at all.
    EXPECT_EQ(host().CreatePicture("plain text", 10), nullptr);
    EXPECT_NE(host().GetLastError(), 0);
}

TEST_F(PictureHostTest, PictureDataFillsTheHandleWithTheRepresentationsBytes) {
    PA_Picture p = pwhost::createPictureForTest({{".png", "one"}, {".jpg", "second"}});
    // Starts at size 0, so the host has to size the handle to the 6 bytes of "second" itself.
    PA_Handle h = host().NewHandle(0);
    PA_Unistring t = host().GetPictureData(p, 2, h);
    EXPECT_EQ(host().GetLastError(), 0);
    EXPECT_EQ(pwhost::textUnits(t), u".jpg");
    EXPECT_EQ(pwhost::handleBytes(h), pwtest::bytes("second"));
    EXPECT_EQ(pwhost::pictureDataRequests(p), 1u);

    // The picture has representations 1 and 2: 0 and -1 lie below that range and 3 just above it.
    for (int32_t index : {0, -1, 3}) {
        host().GetPictureData(p, index, h);
        EXPECT_NE(host().GetLastError(), 0) << index;
    }
    // A refused index must leave the handle's earlier contents alone, neither emptied nor resized.
    EXPECT_EQ(pwhost::handleBytes(h), pwtest::bytes("second"));
    host().DisposeHandle(h);
    host().DisposePicture(p);
}

TEST_F(PictureHostTest, EveryReferenceIsItsOwnLedgerEntry) {
    const size_t live = pwhost::ledger().live(Resource::Picture);
    PA_Picture p = create(kPngStart);
    // A second argument of 1 adds a reference to the same picture, while 0 makes a separate
    // picture with equal bytes.
    PA_Picture again = host().DuplicatePicture(p, 1);
    PA_Picture copy = host().DuplicatePicture(p, 0);
    EXPECT_EQ(again, p);
    EXPECT_NE(copy, p);
    EXPECT_EQ(pwhost::pictureReferenceCount(p), 2u);
    // Two references to p and one to the copy: each counts, though p and again are one pointer.
    EXPECT_EQ(pwhost::ledger().live(Resource::Picture), live + 3);
    EXPECT_EQ(*pwhost::pictureRepresentations(copy)[0].bytes, kPngStart);

    // The count goes from 2 to 1, so the picture lives on; the next disposal takes it to 0 and
    // ends it. Both calls pass the same pointer.
    host().DisposePicture(again);
    EXPECT_TRUE(pwhost::isLivePicture(p));
    host().DisposePicture(p);
    EXPECT_FALSE(pwhost::isLivePicture(p));
    // Two disposals but one closing: it marks the end of the picture, not each dropped reference.
    EXPECT_EQ(pwhost::ledger().closings(Resource::Picture, p), 1u);
    host().DisposePicture(copy);
    host().DisposePicture(nullptr);
}

// Not on the fixture: these uses are meant to leave faults.
TEST(PictureHostFaults, UsingAReleasedPictureIsKeptAsAFault) {
    PA_Picture p = host().CreatePicture(nullptr, 0);
    // Faults stay in the ledger, so the test compares with the number already there instead of
    // expecting none.
    const size_t faults = pwhost::ledger().faults().size();
    host().DisposePicture(p);
    host().DisposePicture(p);
    EXPECT_EQ(pwhost::ledger().faults().size(), faults + 1);
    EXPECT_EQ(host().DuplicatePicture(p, 1), nullptr);
    host().GetPictureData(p, 1, nullptr);
    EXPECT_NE(host().GetLastError(), 0);
    // The second disposal, the duplication and the data request add one fault each; the first
    // disposal was proper and adds none.
    EXPECT_EQ(pwhost::ledger().faults().size(), faults + 3);
}

TEST_F(PictureHostTest, ManyThreadsShareOnePicture) {
    PA_Picture shared = create(kPngStart);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            // Each round takes and drops one shared reference and one separate copy, so 8 threads
            // make 4000 balanced rounds. A lost update of the count would leave it off 1 at the
            // end, or end the picture early.
            for (int i = 0; i < 500; ++i) {
                PA_Picture again = host().DuplicatePicture(shared, 1);
                PA_Picture own = host().DuplicatePicture(shared, 0);
                host().GetPictureData(own, 1, nullptr);
                host().DisposePicture(own);
                host().DisposePicture(again);
            }
        });
    // The count is settled only once all threads are done, so they are joined before it is read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(pwhost::pictureReferenceCount(shared), 1u);
    host().DisposePicture(shared);
}

TEST_F(PictureHostTest, LastErrorBelongsToTheThreadThatCausedIt) {
    host().GetPictureData(nullptr, 1, nullptr);
    ASSERT_NE(host().GetLastError(), 0);
    // Starts at a value other than 0, so that the 0 expected below can only come from the new
    // thread.
    int32_t seen = -1;
    std::thread([&] { seen = host().GetLastError(); }).join();
    EXPECT_EQ(seen, 0);
    // Neither the earlier read nor the other thread's read has cleared this thread's error.
    EXPECT_NE(host().GetLastError(), 0);
}

// Lengths go in as bytes on both sides, but the answer counts units of the destination: bytes for
// UTF-8, 16-bit units for UTF-16.
TEST_F(PictureHostTest, ConvertsBetweenUtf16AndUtf8InTheDestinationsUnits) {
    const std::u16string text = u"a\u00e9\u20ac\U0001D11E";  // 1, 2, 3 and 4 bytes in UTF-8
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    struct Case {
        int32_t room;  // bytes in the destination
        int32_t answer;
        size_t written;  // bytes
    };
    // Only whole characters are written. With room 9, the first three take 1 + 2 + 3 = 6 bytes and
    // the last needs 4 more, so the answer is 6. With room 2, only "a" fits, as the next character
    // would end at 3.
    for (const Case& c : {Case{64, 10, 10}, Case{10, 10, 10}, Case{9, 6, 6}, Case{2, 1, 1}, Case{0, 0, 0}}) {
        // Zero-filled, so the text read back ends where the conversion stopped.
        std::array<char, 64> out{};
        int32_t n = host().ConvertCharsetToCharset(reinterpret_cast<const char*>(text.data()),
                                                   static_cast<int32_t>(2 * text.size()), eCS_UTF16, out.data(),
                                                   c.room, eCS_UTF8);
        EXPECT_EQ(n, c.answer) << "room " << c.room;
        EXPECT_EQ(std::string(out.data()), utf8.substr(0, c.written)) << "room " << c.room;
    }
    // The text is 5 units, the last two a surrogate pair. Room 9 holds 4 whole units, but half a
    // pair is not written, so 3 units or 6 bytes remain. Room 7 holds the same 3 units and leaves
    // its odd byte unused.
    for (const Case& c : {Case{64, 5, 10}, Case{10, 5, 10}, Case{9, 3, 6}, Case{7, 3, 6}}) {
        std::array<char16_t, 32> out{};
        int32_t n = host().ConvertCharsetToCharset(utf8.data(), static_cast<int32_t>(utf8.size()), eCS_UTF8,
                                                   reinterpret_cast<char*>(out.data()), c.room, eCS_UTF16);
        EXPECT_EQ(n, c.answer) << "room " << c.room;
        EXPECT_EQ(std::u16string(out.data()), text.substr(0, c.written / 2)) << "room " << c.room;
    }
    char out[8] = {};
    EXPECT_EQ(host().ConvertCharsetToCharset("a", 1, eCS_UTF8, out, 8, 99), 0);
    EXPECT_NE(host().GetLastError(), 0);
}

TEST_F(PictureHostTest, VariablesTakeOverTextsAndOnlyHoldPictures) {
    PA_Variable text = host().CreateVariable(eVK_Text);
    PA_Unistring first = pwhost::newText(u"first");
    PA_Unistring second = pwhost::newText(u"second");
    // The variable takes over the text, so the test does not release first or second itself.
    host().SetStringVariable(&text, &first);
    host().SetStringVariable(&text, &second);
    EXPECT_FALSE(pwhost::ledger().isLive(Resource::Text, first.fString)) << "the replaced text is released";
    EXPECT_EQ(pwhost::textUnits(text.uValue.fText), u"second");
    host().ClearVariable(&text);
    EXPECT_FALSE(pwhost::ledger().isLive(Resource::Text, second.fString));

    PA_Picture p = create(kPngStart);
    PA_Variable picture = host().CreateVariable(eVK_Picture);
    host().SetPictureVariable(&picture, p);
    EXPECT_EQ(host().GetPictureVariable(picture), p);
    // Still 1: the variable took over the test's reference and added none of its own.
    EXPECT_EQ(pwhost::pictureReferenceCount(p), 1u);
    // Unlike a replaced text, a replaced picture is not released. Setting null just takes it out,
    // and the reference is the test's again.
    host().SetPictureVariable(&picture, nullptr);
    host().ClearVariable(&picture);
    EXPECT_TRUE(pwhost::isLivePicture(p)) << "taken out before clearing";
    host().SetPictureVariable(&picture, p);
    host().ClearVariable(&picture);
    EXPECT_FALSE(pwhost::isLivePicture(p)) << "clearing releases what it holds";

    PA_Variable number = host().CreateVariable(eVK_Longint);
    host().SetLongintVariable(&number, -7);
    EXPECT_EQ(host().GetLongintVariable(number), -7);
    // Reading a variable as another kind than its own gives 0.
    EXPECT_EQ(host().GetLongintVariable(host().CreateVariable(eVK_Real)), 0);
}

TEST_F(PictureHostTest, UnknownCommandsChangeNothing) {
    PA_Picture p = create(kPngStart);
    PA_Variable v = host().CreateVariable(eVK_Picture);
    host().SetPictureVariable(&v, p);
    PA_Variable result = host().ExecuteCommandByID(12345, &v, 1);
    EXPECT_NE(host().GetLastError(), 0);
    EXPECT_EQ(result.fType, eVK_Undefined);
    EXPECT_EQ(host().GetPictureVariable(v), p);
    // Too few parameters for the command: it does not run.
    host().ExecuteCommandByID(679, &v, 1);
    EXPECT_EQ(host().GetPictureVariable(v), p);
    // The variable holds the only reference to p, so clearing it releases the picture; disposing
    // of p as well would release it twice.
    host().ClearVariable(&v);
}
