/*
 * Drives the byte buffer CBytes on its own, then C_BLOB, which carries such a buffer between a
 * host call's blob parameters or result and the code under test. The buffer tests follow a read
 * cursor, replacement, appending, overlapping sources and a refused length. The blob tests build a
 * Call, address its parameters by the index each add function returned, and then look at the
 * host's side: the cell's handle, its lock count, and the ledger of live handles and faults.
 */
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CBytes.h"
#include "C_BLOB.h"
#include "fixtures/ValuesTest.h"

using pwhost::Call;
using pwhost::Kind;
using pwhost::Resource;

using BytesTest = ValuesTest;

namespace {

const uint8_t* bytesOf(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// A null pointer reads as an empty text, so this alone cannot tell a null buffer from an empty
// one; tests that care check the pointer as well.
std::string contents(const CBytes& b) {
    return b.getBytesPtr() ? std::string(reinterpret_cast<const char*>(b.getBytesPtr()), b.getBytesLength()) : "";
}

}  // namespace

TEST_F(BytesTest, CursorHandsOutChunksUntilTheEnd) {
    CBytes b;
    b.setBytes(bytesOf("0123456789"), 10);
    const uint8_t* start = b.getBytesPtr();
    struct Step {
        uint32_t ask;
        long offset;  // -1: null
        uint32_t granted;
    };
    // The size goes in as the request and comes out as the grant. Asking 0 at position 4 gives the
    // position without moving it; asking 4 at position 8 gives the 2 bytes left; at position 10
    // there is only null, even for a request of 0.
    for (const Step& s : {Step{4, 0, 4}, Step{0, 4, 0}, Step{4, 4, 4}, Step{4, 8, 2}, Step{4, -1, 0}, Step{0, -1, 0}}) {
        uint32_t size = s.ask;
        const uint8_t* p = b.getBytesPtrForSize(&size);
        EXPECT_EQ(size, s.granted) << "asking " << s.ask;
        if (s.offset < 0)
            EXPECT_EQ(p, nullptr);
        else
            EXPECT_EQ(p, start + s.offset);
    }
}

TEST_F(BytesTest, CursorStaysBehindAShrunkBufferUntilItGrowsPast) {
    CBytes b;
    b.setBytes(bytesOf("0123456789"), 10);
    uint32_t size = 8;
    b.getBytesPtrForSize(&size);
    // Replacing the content does not rewind the cursor: it stays at 8, now beyond the 5 bytes
    // held.
    b.setBytes(bytesOf("abcde"), 5);
    size = 4;
    EXPECT_EQ(b.getBytesPtrForSize(&size), nullptr);
    EXPECT_EQ(size, 0u);

    b.addBytes(bytesOf("fghij"), 5);  // 10 bytes again: position 8 is inside
    size = 4;
    const uint8_t* p = b.getBytesPtrForSize(&size);
    // Fatal on failure, because the next line reads two bytes through the pointer.
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 2), "ij");
}

TEST_F(BytesTest, SetAndAddBytes) {
    CBytes b;
    b.setBytes(nullptr, 5);
    b.addBytes(nullptr, 5);
    EXPECT_EQ(b.getBytesPtr(), nullptr);
    EXPECT_EQ(b.getBytesLength(), 0u);

    b.setBytes(bytesOf("abc"), 3);
    // A null source is ignored whatever its length, so the bytes held survive.
    b.setBytes(nullptr, 1);
    b.addBytes(nullptr, 1);
    EXPECT_EQ(contents(b), "abc");
    b.addBytes(bytesOf("de"), 2);
    EXPECT_EQ(contents(b), "abcde");

    // A length of 0 with a real source does empty the buffer, unlike a null source.
    b.setBytes(bytesOf("x"), 0);
    EXPECT_EQ(b.getBytesLength(), 0u);
    EXPECT_EQ(b.getBytesPtr(), nullptr);
}

TEST_F(BytesTest, SourcesInsideTheBufferItself) {
    CBytes b;
    b.setBytes(bytesOf("abcdef"), 6);
    // Source and destination overlap, so the bytes must survive the buffer's own replacement.
    b.setBytes(b.getBytesPtr() + 2, 3);
    EXPECT_EQ(contents(b), "cde");
    // Appending the buffer to itself makes it grow while its bytes are read.
    for (int i = 0; i < 6; ++i) b.addBytes(b.getBytesPtr(), b.getBytesLength());
    // Six doublings of 3 bytes give 3 * 64 = 192, so the last six start at 186.
    EXPECT_EQ(b.getBytesLength(), 3u * 64);
    EXPECT_EQ(contents(b).substr(186), "cdecde");
}

TEST_F(BytesTest, GrowthPastFourGibibytesIsRefused) {
    CBytes b;
    // Two bytes held plus 2^32 - 2 more make 2^32, the first total that 32 bits cannot hold; it
    // would wrap to 0.
    b.setBytes(bytesOf("ab"), 2);
    // The length alone makes the result too long; no byte may be read.
    b.addBytes(bytesOf("c"), std::numeric_limits<uint32_t>::max() - 1);
    EXPECT_EQ(contents(b), "ab");
}

TEST_F(BytesTest, ReadingABlobParameter) {
    Call call;
    int full = call.addBlob(std::string_view("hello"));
    int none = call.addNullBlob();
    int empty = call.addBlob(std::string_view(""));

    C_BLOB blob;
    blob.fromParamAtIndex(call.parameters(), none);
    EXPECT_EQ(blob.getBytesPtr(), nullptr);
    EXPECT_EQ(blob.getBytesLength(), 0u);

    blob.fromParamAtIndex(call.parameters(), full);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.getBytesPtr()), blob.getBytesLength()), "hello");
    // Reading must leave the parameter's handle unlocked.
    EXPECT_EQ(pwhost::handleLockCount(call.param(full).cell.blob), 0);

    blob.fromParamAtIndex(call.parameters(), none);  // a null handle keeps the bytes
    blob.fromParamAtIndex(call.parameters(), 0);
    EXPECT_EQ(blob.getBytesLength(), 5u);

    // An empty blob is not a null one: its handle exists, so it replaces the five bytes held with
    // none.
    blob.fromParamAtIndex(call.parameters(), empty);
    EXPECT_EQ(blob.getBytesLength(), 0u);
    EXPECT_EQ(blob.getBytesPtr(), nullptr);
}

TEST_F(BytesTest, WritingReplacesTheParametersHandle) {
    Call call;
    int old = call.addBlob(std::string_view("old bytes"));
    int none = call.addNullBlob();
    int untouched = call.addBlob(std::string_view("keep"));
    // The handle itself is kept for comparison, since equal contents alone would not reveal a
    // replaced handle.
    PA_Handle keep = call.param(untouched).cell.blob;
    size_t liveBefore = pwhost::ledger().live(Resource::Handle);
    size_t faultsBefore = pwhost::ledger().faults().size();

    C_BLOB blob;
    blob.setBytes(bytesOf("new"), 3);
    blob.toParamAtIndex(call.parameters(), old);
    // The old handle went (exactly once: a second disposal is a ledger fault)
    // and one new one came.
    EXPECT_EQ(pwhost::ledger().live(Resource::Handle), liveBefore);
    EXPECT_EQ(pwhost::ledger().faults().size(), faultsBefore);
    EXPECT_EQ(call.blob(old), std::vector<uint8_t>({'n', 'e', 'w'}));

    // There is no old handle to dispose of here, so the live count rises by one.
    blob.toParamAtIndex(call.parameters(), none);
    EXPECT_EQ(pwhost::ledger().live(Resource::Handle), liveBefore + 1);
    EXPECT_EQ(call.blob(none), std::vector<uint8_t>({'n', 'e', 'w'}));

    C_BLOB empty;
    // Writing an empty buffer gives the parameter a handle of size 0, not a null handle.
    empty.toParamAtIndex(call.parameters(), old);
    ASSERT_NE(call.param(old).cell.blob, nullptr);
    EXPECT_EQ(pwhost::handleSize(call.param(old).cell.blob), 0);

    empty.toParamAtIndex(call.parameters(), 0);
    EXPECT_EQ(call.param(untouched).cell.blob, keep);
    EXPECT_EQ(call.blob(untouched), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(pwhost::ledger().faults().size(), faultsBefore);
}

TEST_F(BytesTest, SetReturnStoresANewHandle) {
    Call call;
    call.expectResult(Kind::Blob);
    // Cleared first, so that a non-zero cell afterwards can only come from setReturn.
    call.resultCell() = 0;
    C_BLOB blob;
    blob.setBytes(bytesOf("abc"), 3);
    blob.setReturn(&call.resultCell());
    ASSERT_NE(call.resultCell(), 0u);
    EXPECT_EQ(call.resultBlob(), std::vector<uint8_t>({'a', 'b', 'c'}));
}
