// The toolbox's DER reader on the edges of the encoding: each row is bytes
// and what the reader makes of them, as libcrypto's ASN1_get_object reads
// the headers (short and long lengths, indefinite ones, high tag numbers,
// headers and lengths cut short).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <openssl/err.h>

#include "Der.h"

namespace {

// Runs der::Reader over short hand-written encodings and checks both what it returns and how many
// bytes it leaves unread. bytesOf turns a row's hex text into bytes and readerOf puts a reader
// over them. One table drives peek, which must not move the reader, and a second drives skipAny,
// which moves past a whole element or not at all. The last two tests chain calls on an outer
// reader and a contents reader, where the order of calls matters.
std::vector<unsigned char> bytesOf(const std::string& hex) {
    std::vector<unsigned char> out;
    // Comparing i + 1 with the size lets an empty string give no bytes, where size() - 1 would
    // wrap around. A lone last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size();) {
        // std::stoi skips leading white space by itself, so a space left in the pair would go
        // unnoticed and shift the digits: "04 03" would come out as 04 00.
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The reader gets a pointer and a length, not the vector, so the tests keep the bytes in a named
// local declared before the reader.
der::Reader readerOf(const std::vector<unsigned char>& bytes) {
    return der::Reader(bytes.data(), bytes.size());
}

struct HeaderCase {
    const char* name;
    const char* hex;
    std::optional<der::Header> expected;  // none: refused
    bool releasesDiffer = false;          // some releases of libcrypto 3.0 refuse it
};

der::Header header(int number, int cls, bool constructed, bool indefinite, size_t length, size_t headerLength) {
    der::Header h;
    h.number = number;
    h.cls = cls;
    h.constructed = constructed;
    h.indefinite = indefinite;
    h.length = length;
    h.headerLength = headerLength;
    return h;
}

constexpr int kUniversal = V_ASN1_UNIVERSAL;
constexpr int kContext = V_ASN1_CONTEXT_SPECIFIC;

// The last number of a row is the size of the header alone. In "bf 81 48 00" the low five bits of
// bf are all set, so the tag number follows in base 128: 1 * 128 + 72 = 200, and with the length
// octet the header takes 4 bytes. In "04 82 00 03" the 82 announces two length octets, giving
// length 3 and again a header of 4.
const HeaderCase kHeaders[] = {
    {"Nothing", "", std::nullopt},
    {"EmptyOctetString", "04 00", header(4, kUniversal, false, false, 0, 2)},
    {"ShortLength", "04 03 61 62 63", header(4, kUniversal, false, false, 3, 2)},
    {"LengthPastTheBytes", "04 04 61 62 63", std::nullopt},
    {"NoLengthOctet", "04", std::nullopt},
    {"LongLength", "04 81 03 61 62 63", header(4, kUniversal, false, false, 3, 3)},
    {"LongLengthWithLeadingZeros", "04 82 00 03 61 62 63", header(4, kUniversal, false, false, 3, 4)},
    // Up to 3.0.20 at least, the library wants a byte past the length
    // octets of a long form; 3.0.22 reads it. The reader reads as the
    // library it is linked with.
    {"LongLengthWithNothingAfter", "04 81 00", header(4, kUniversal, false, false, 0, 3), true},
    {"LongLengthOfNineOctets", "04 89 01 00 00 00 00 00 00 00 00 61", std::nullopt},
    {"LengthOfTwoGigabytes", "04 84 7f ff ff ff 61", std::nullopt},
    {"ConstructedSequence", "30 03 02 01 05", header(16, kUniversal, true, false, 3, 2)},
    {"ExplicitZero", "a0 03 02 01 05", header(0, kContext, true, false, 3, 2)},
    {"ImplicitZero", "80 01 ff", header(0, kContext, false, false, 1, 2)},
    {"Indefinite", "30 80 02 01 05 00 00", header(16, kUniversal, true, true, 0, 2)},
    {"IndefinitePrimitive", "04 80 61 00 00", std::nullopt},
    {"HighTagNumber31", "1f 1f 00", header(31, kUniversal, false, false, 0, 3)},
    {"HighTagNumber200", "bf 81 48 00", header(200, kContext, true, false, 0, 4)},
    {"HighTagCutShort", "1f 81", std::nullopt},
};

class DerHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(DerHeaders, ReadAsTheLibraryReadsThem) {
    const HeaderCase& c = GetParam();
    const std::vector<unsigned char> bytes = bytesOf(c.hex);
    const der::Reader reader = readerOf(bytes);
    der::Header read;
    const bool ok = reader.peek(read);
    // A refused header can leave entries in libcrypto's error queue for this thread; they are
    // dropped so that they don't reach a later test.
    ERR_clear_error();
    // Only a refusal is let through here. When the linked library does read the row, the values
    // are still compared below.
    if (c.releasesDiffer && !ok) return;
    ASSERT_EQ(ok, c.expected.has_value());
    EXPECT_EQ(reader.size(), bytes.size()) << "peek moves nothing";
    if (!ok) return;
    const der::Header& want = *c.expected;
    EXPECT_EQ(read.number, want.number);
    EXPECT_EQ(read.cls, want.cls);
    EXPECT_EQ(read.constructed, want.constructed);
    EXPECT_EQ(read.indefinite, want.indefinite);
    EXPECT_EQ(read.length, want.length);
    EXPECT_EQ(read.headerLength, want.headerLength);
    // A tag number below 31 fits in the first octet, so the identifier is that byte, as 0x30 for a
    // SEQUENCE. Longer tags have no one-byte form and give -1.
    EXPECT_EQ(read.identifier(), want.number < 31 ? bytes[0] : -1);
}

INSTANTIATE_TEST_SUITE_P(Toolbox, DerHeaders, testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

// skipAny: past one whole element, an indefinite one through its
// end-of-contents, nested to the depth given.
struct SkipCase {
    const char* name;
    const char* hex;
    // How many indefinite lengths may be open inside one another. A definite element inside an
    // indefinite one uses up none of it, and at 0 an indefinite element is refused even when it is
    // well formed.
    int depth;
    std::optional<size_t> left;  // bytes after the element; none: refused, nothing read
};

const SkipCase kSkips[] = {
    {"Definite", "30 03 02 01 05 04 00", 0, 2},
    {"Indefinite", "30 80 02 01 05 00 00 04 00", 1, 2},
    {"IndefiniteWithoutDepth", "30 80 02 01 05 00 00", 0, std::nullopt},
    {"NestedIndefinite", "30 80 30 80 02 01 05 00 00 00 00 04 00", 2, 2},
    {"NestedPastTheDepth", "30 80 30 80 02 01 05 00 00 00 00", 1, std::nullopt},
    {"DefiniteInsideIndefinite", "30 80 30 03 02 01 05 00 00", 1, 0},
    {"NoEndOfContents", "30 80 02 01 05", 1, std::nullopt},
    {"InnerElementCutShort", "30 80 02 05 05 00 00", 1, std::nullopt},
    {"EmptyIndefinite", "30 80 00 00", 1, 0},
};

class DerSkips : public testing::TestWithParam<SkipCase> {};

TEST_P(DerSkips, StopPastTheElement) {
    const SkipCase& c = GetParam();
    const std::vector<unsigned char> bytes = bytesOf(c.hex);
    der::Reader reader = readerOf(bytes);
    const bool ok = reader.skipAny(c.depth);
    ERR_clear_error();
    ASSERT_EQ(ok, c.left.has_value());
    // A refusal may come only after several inner elements were passed, as in NoEndOfContents, and
    // the reader must still stand at its start.
    EXPECT_EQ(reader.size(), ok ? *c.left : bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Toolbox, DerSkips, testing::ValuesIn(kSkips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DerReader, ReadsAnElementOfItsTagInADefiniteLengthOnly) {
    const std::vector<unsigned char> bytes = bytesOf("30 06 06 01 2a 02 01 05 30 80 00 00");
    der::Reader reader = readerOf(bytes);
    der::Reader contents;
    // The wrong tag must leave the reader in place, or the read of the SEQUENCE that follows would
    // fail.
    EXPECT_FALSE(reader.read(der::kInteger, contents));
    ASSERT_TRUE(reader.read(der::kSequence, contents));
    EXPECT_EQ(reader.size(), 4u);
    const unsigned char star[] = {0x2a};
    bool is = false;
    ASSERT_TRUE(contents.readOid(der::Oid{star, 1}, is));
    EXPECT_TRUE(is);
    // The return value tells whether an OBJECT IDENTIFIER was there to read, apart from the
    // comparison result in is. The INTEGER stays unread for the skip below.
    EXPECT_FALSE(contents.readOid(der::Oid{star, 1}, is)) << "an INTEGER is no OBJECT IDENTIFIER";
    EXPECT_TRUE(contents.skip(der::kInteger));
    EXPECT_TRUE(contents.empty());
    EXPECT_FALSE(reader.read(der::kSequence, contents)) << "an indefinite length is not read";
    EXPECT_EQ(reader.size(), 4u);
}

// Entering an indefinite length: its elements are read to the
// end-of-contents, and the outer reader goes on after it.
TEST(DerReader, EntersAnIndefiniteLengthAndResumesAfterIt) {
    const std::vector<unsigned char> bytes = bytesOf("30 80 02 01 05 04 00 00 00 05 00");
    der::Reader reader = readerOf(bytes);
    der::Header header;
    der::Reader contents;
    ASSERT_TRUE(reader.enter(header, contents));
    EXPECT_TRUE(header.indefinite);
    EXPECT_TRUE(contents.skip(der::kInteger));
    // The next bytes are 04 00, an empty OCTET STRING: its zero is a length, not the start of an
    // end-of-contents.
    EXPECT_FALSE(contents.atEndOfContents());
    EXPECT_TRUE(contents.skip(der::kOctetString));
    EXPECT_TRUE(contents.skipEndOfContents());
    // An indefinite header doesn't say where its contents end, so the outer reader takes its
    // position from contents. That works only once contents has passed the end-of-contents; here
    // it leaves the 2 bytes of the NULL.
    reader.resumeAfter(contents);
    ASSERT_TRUE(reader.peek(header));
    EXPECT_EQ(header.number, V_ASN1_NULL);
    EXPECT_EQ(reader.size(), 2u);
}

}  // namespace
