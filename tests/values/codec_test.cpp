// Hex and base64 text forms of CBytes and C_BLOB, their yields, and a host
// process running while a long conversion yields.
#include <openssl/evp.h>

#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CBytes.h"
#include "C_BLOB.h"
#include "C_TEXT.h"
#include "processes/Processes.h"
#include "fixtures/ValuesTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes contentOf(const CBytes& b) {
    const uint8_t* p = b.getBytesPtr();
    return p ? Bytes(p, p + b.getBytesLength()) : Bytes{};
}

void fill(CBytes& b, const Bytes& content) {
    static const uint8_t none = 0;
    b.setBytes(content.empty() ? &none : content.data(), static_cast<uint32_t>(content.size()));
}

std::string utf8Of(const C_TEXT& t) {
    CUTF8String s;
    t.copyUTF8String(s);
    return s;
}

void setText(C_TEXT& t, std::u16string_view units) { t.setUTF16String(units.data(), static_cast<uint32_t>(units.size())); }

// The decoders read the text's UTF-8 form. The Windows build's conversion
// ends it at U+0000, so there a zero unit ends the text rather than being a
// stray character; `windows` holds such cases' results there.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A text's bytes as the decoders see them.
std::string decodedForm(const std::string& utf8) { return kWindows ? utf8.substr(0, utf8.find('\0')) : utf8; }

// The decoders' rules one character at a time, as the reference for the
// conversions, which read in runs and take whole groups at once.
Bytes referenceFromHex(const std::string& text) {
    const std::string set = "0123456789ABCDEFabcdef -:";
    Bytes out;
    int pending = -1;
    for (char c : text) {
        size_t at = set.find(c);
        if (c == '\0' || at == std::string::npos) return {};
        if (at >= 22) continue;
        int d = at < 16 ? static_cast<int>(at) : static_cast<int>(at) - 6;
        if (pending < 0) {
            pending = d;
        } else {
            out.push_back(static_cast<uint8_t>(pending * 16 + d));
            pending = -1;
        }
    }
    return out;
}

Bytes referenceFromB64(const Bytes& before, const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out = before;
    uint32_t acc = 0;
    unsigned k = 0;
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        if (std::string_view("= \t\n\v\f\r").find(ch) != std::string_view::npos) continue;
        size_t v = c == 0 ? std::string::npos : alphabet.find(ch);
        if (c >= 128 || v == std::string::npos) return {};
        acc = (acc << 6) | static_cast<uint32_t>(v);
        if (k + 6 < 8) {
            k += 6;
        } else {
            k -= 2;
            out.push_back(static_cast<uint8_t>((acc >> k) & 255));
        }
    }
    return out;
}

class CodecTest : public ValuesTest {};

TEST_F(CodecTest, EncodersWriteLowercaseHexAndPaddedBase64) {
    struct Case {
        Bytes in;
        std::string hex, b64;
    } cases[] = {
        {{}, "", ""},
        {bytesOf("a"), "61", "YQ=="},
        {bytesOf("ab"), "6162", "YWI="},
        {bytesOf("abc"), "616263", "YWJj"},
        {{0xAB, 0xCD}, "abcd", "q80="},
        {{0x00, 0x0F, 0xF0, 0xFF}, "000ff0ff", "AA/w/w=="},
    };
    for (const Case& c : cases) {
        CBytes b;
        fill(b, c.in);
        C_TEXT hex, b64;
        setText(hex, u"old");
        setText(b64, u"old");
        b.toHexText(&hex);
        b.toB64Text(&b64);
        EXPECT_EQ(utf8Of(hex), c.hex);
        EXPECT_EQ(utf8Of(b64), c.b64);
    }
}

TEST_F(CodecTest, FromHexTextEmptiesFirstAndFailsWholeOnAStrayCharacter) {
    struct Case {
        std::u16string text;
        Bytes out;
        std::optional<Bytes> windows = std::nullopt;
    } cases[] = {
        {u"ABcd", {0xAB, 0xCD}},
        {u"61:62-63", bytesOf("abc")},
        {u"61 62 63", bytesOf("abc")},
        {u"6 1", {0x61}},  // a separator inside a byte
        {u"6:-1", {0x61}},
        {u"616", {0x61}},  // the odd digit is dropped
        {u"61x62", {}},
        {u"0x61", {}},
        {u"61\t62", {}},
        {u"61\n62", {}},
        {u"61\u00e962", {}},
        {std::u16string(u"61\0" u"62", 5), {}, Bytes{0x61}},  // a zero unit is no digit
        {u"", {}},
    };
    for (const Case& c : cases) {
        CBytes b;
        fill(b, bytesOf("held"));
        C_TEXT t;
        setText(t, c.text);
        b.fromHexText(&t);
        EXPECT_EQ(contentOf(b), kWindows && c.windows ? *c.windows : c.out) << utf8Of(t);
    }
}

TEST_F(CodecTest, FromB64TextAppendsSkipsPaddingAndWhitespaceAndFailsWhole) {
    struct Case {
        std::u16string text;
        std::string out;  // after "xy"
        bool emptied;
        std::optional<std::string> windows = std::nullopt;  // not emptied there
    } cases[] = {
        {u"YWJj", "xyabc", false},
        {u"YW Jj", "xyabc", false},
        {u"YW\r\nJj\r\n", "xyabc", false},
        {u"\tY\vW\fJj", "xyabc", false},
        {u"YWJj==", "xyabc", false},
        {u"QQ==QQ==", "xy\x41\x04\x10", false},  // padding inside the text is skipped
        {u"QQQQ", "xy\x41\x04\x10", false},
        {u"YQ", "xya", false},
        {u"YR==", "xya", false},  // leftover bits are dropped unchecked
        {u"YQ=", "xya", false},
        {u"Y", "xy", false},
        {u"", "xy", false},
        {u"YW_j", "", true},  // the URL-safe alphabet is not ours
        {u"YW-j", "", true},
        {u"YW\u00e9j", "", true},
        {std::u16string(u"YW\0j", 4), "", true, "xya"},
    };
    for (const Case& c : cases) {
        CBytes b;
        fill(b, bytesOf("xy"));
        C_TEXT t;
        setText(t, c.text);
        b.fromB64Text(&t);
        const bool windows = kWindows && c.windows;
        EXPECT_EQ(contentOf(b), bytesOf(windows ? *c.windows : c.out)) << utf8Of(t);
        EXPECT_EQ(b.getBytesPtr() == nullptr, c.emptied && !windows);
    }
}

TEST_F(CodecTest, EveryByteValueRoundTripsThroughBothForms) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // Lengths around the runs the conversions work in, every tail length, and
    // one whose text is larger than the caches.
    for (size_t length : {size_t{256}, size_t{3071}, size_t{3072}, size_t{3073}, size_t{10000}, size_t{13} << 19}) {
        Bytes in(length);
        for (size_t i = 0; i < length; ++i) in[i] = all[(i * 7 + i / 256) % 256];
        CBytes source, hexBack, b64Back;
        fill(source, in);
        C_TEXT hex, b64;
        source.toHexText(&hex);
        source.toB64Text(&b64);
        EXPECT_EQ(hex.getUTF16Length(), 2 * length);
        EXPECT_EQ(b64.getUTF16Length(), (length + 2) / 3 * 4);
        hexBack.fromHexText(&hex);
        b64Back.fromB64Text(&b64);
        EXPECT_EQ(contentOf(hexBack), in) << length;
        EXPECT_EQ(contentOf(b64Back), in) << length;
    }
}

// The encoders' texts, unit for unit, against libcrypto's base64 and a plain
// "%02x" loop, with one yield per byte: every length up to a few of the
// blocks the encoders write at once, both sides of the first run ends, and
// a text of several MiB.
TEST_F(CodecTest, EncodersGiveExactlyTheTextsOfAPlainEncoder) {
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 64; ++length) lengths.push_back(length);
    for (size_t length : {size_t{3071}, size_t{3072}, size_t{3073}, size_t{6143}, size_t{6145}, (size_t{9} << 20) + 2})
        lengths.push_back(length);
    std::mt19937 random(16);
    for (size_t length : lengths) {
        Bytes in(length);
        for (auto& byte : in) byte = static_cast<uint8_t>(random());
        std::string b64((length + 2) / 3 * 4 + 1, '\0');
        b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), in.data(),
                                                       static_cast<int>(length))));
        std::string hex;
        for (uint8_t byte : in) {
            hex += "0123456789abcdef"[byte >> 4];
            hex += "0123456789abcdef"[byte & 15];
        }
        CBytes b;
        fill(b, in);
        C_TEXT hexText, b64Text;
        setText(hexText, u"old");
        setText(b64Text, u"old");
        uint64_t before = pwhost::yieldCalls();
        b.toHexText(&hexText);
        ASSERT_EQ(pwhost::yieldCalls() - before, length);
        before = pwhost::yieldCalls();
        b.toB64Text(&b64Text);
        ASSERT_EQ(pwhost::yieldCalls() - before, length);
        CUTF16String hexUnits, b64Units;
        hexText.copyUTF16String(hexUnits);
        b64Text.copyUTF16String(b64Units);
        ASSERT_EQ(hexUnits, pwtest::u16(hex)) << length;
        ASSERT_EQ(b64Units, pwtest::u16(b64)) << length;
        // Followed by a zero unit, as every text.
        ASSERT_EQ(hexText.getUTF16StringPtr()[hexUnits.size()], 0) << length;
        ASSERT_EQ(b64Text.getUTF16StringPtr()[b64Units.size()], 0) << length;
    }
}

// Texts mixing digits or alphabet characters with separators, padding,
// whitespace and now and then a stray character, decoded as the rules say
// one character at a time.
TEST_F(CodecTest, DecodersAgreeWithTheRulesOnMixedTexts) {
    std::mt19937 random(4);
    const std::string hexChars = "0123456789abcdefABCDEF";
    const std::string b64Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto pick = [&](const std::string& from) { return from[random() % from.size()]; };
    for (int round = 0; round < 200; ++round) {
        size_t length = random() % 7000;
        bool withStray = round % 4 == 3;
        std::string hex, b64;
        for (size_t i = 0; i < length; ++i) {
            unsigned r = random() % 100;
            hex += r < 90 ? pick(hexChars) : pick(" -:");
            b64 += r < 85 ? pick(b64Chars) : pick("= \t\r\n");
        }
        if (withStray && length > 0) {
            hex[random() % length] = 'g';
            b64[random() % length] = '_';
        }
        CBytes fromHex, fromB64;
        fill(fromHex, bytesOf("held"));
        fill(fromB64, bytesOf("held"));
        C_TEXT hexText, b64Text;
        hexText.setUTF8String(hex);
        b64Text.setUTF8String(b64);
        fromHex.fromHexText(&hexText);
        fromB64.fromB64Text(&b64Text);
        ASSERT_EQ(contentOf(fromHex), referenceFromHex(hex)) << hex;
        ASSERT_EQ(contentOf(fromB64), referenceFromB64(bytesOf("held"), b64)) << b64;
    }
}

// Every ASCII character in every place of a run of 32 (two blocks of the
// fastest path), among digits or alphabet characters.
TEST_F(CodecTest, EveryAsciiCharacterInEveryPlace) {
    for (int c = 0; c < 128; ++c) {
        for (size_t at = 0; at < 32; ++at) {
            std::string hex(32, 'a'), b64(32, 'Q');
            hex[at] = static_cast<char>(c);
            b64[at] = static_cast<char>(c);
            CBytes fromHex, fromB64;
            C_TEXT hexText, b64Text;
            hexText.setUTF16String(pwtest::u16(hex));
            b64Text.setUTF16String(pwtest::u16(b64));
            fromHex.fromHexText(&hexText);
            fromB64.fromB64Text(&b64Text);
            ASSERT_EQ(contentOf(fromHex), referenceFromHex(decodedForm(hex))) << c << " at " << at;
            ASSERT_EQ(contentOf(fromB64), referenceFromB64({}, decodedForm(b64))) << c << " at " << at;
        }
    }
}

TEST_F(CodecTest, BlobForwardsToItsBuffer) {
    C_BLOB blob;
    blob.setBytes(reinterpret_cast<const uint8_t*>("xy"), 2);
    C_TEXT t;
    t.setUTF8String(CUTF8String("YWJj"));
    blob.fromB64Text(&t);
    blob.toHexText(&t);
    EXPECT_EQ(utf8Of(t), "7879616263");
    blob.fromHexText(&t);
    blob.toB64Text(&t);
    EXPECT_EQ(utf8Of(t), "eHlhYmM=");
    t.setUTF8String(CUTF8String("YW-j"));
    blob.fromB64Text(&t);
    EXPECT_EQ(blob.getBytesLength(), 0u);
}

// One yield per input unit: per byte of the buffer for the encoders, per
// UTF-8 byte of the text for the decoders (skipped characters included),
// up to and including the character that makes a decode fail.
TEST_F(CodecTest, YieldsOncePerInputUnit) {
    struct Case {
        const char* name;
        std::string text;  // UTF-8
        uint64_t yields;
        bool hex;
    } decodes[] = {
        {"hex", "61:62-63", 8, true},
        {"hex stray", "61x62", 3, true},
        {"hex non-ASCII", "6\xc3\xa9", 2, true},  // fails at the first byte of the é
        {"hex empty", "", 0, true},
        {"b64", "QQ==QQ==\r\n", 10, false},
        {"b64 stray", "YW_j", 3, false},
        {"b64 empty", "", 0, false},
    };
    for (const Case& c : decodes) {
        CBytes b;
        C_TEXT t;
        t.setUTF8String(c.text);
        uint64_t before = pwhost::yieldCalls();
        c.hex ? b.fromHexText(&t) : b.fromB64Text(&t);
        EXPECT_EQ(pwhost::yieldCalls() - before, c.yields) << c.name;
    }
    for (size_t length : {size_t{0}, size_t{1}, size_t{3072}, size_t{100000}}) {
        CBytes b;
        Bytes in(length, 0x5A);
        fill(b, in);
        C_TEXT t;
        uint64_t before = pwhost::yieldCalls();
        b.toHexText(&t);
        EXPECT_EQ(pwhost::yieldCalls() - before, length);
        before = pwhost::yieldCalls();
        b.toB64Text(&t);
        EXPECT_EQ(pwhost::yieldCalls() - before, length);
    }
}

// The conversion hands the host its turn: a process waiting for its turn
// runs inside one of the conversion's yields once the slice is over, and the
// conversion carries on afterwards. Conversions are repeated (within a
// bound) until the slice timer has had its chance, however busy the machine.
TEST_F(CodecTest, AnotherHostProcessRunsDuringALongConversion) {
    auto slice = pwhost::timeSlice();
    pwhost::setTimeSlice(std::chrono::microseconds(200));
    const size_t length = 1u << 20;
    CBytes b;
    fill(b, Bytes(length, 0xA5));
    const std::atomic<uint64_t>& mine = pwhost::currentYieldCount();
    std::atomic<uint64_t> seenAt{0};
    uint64_t before = 0, after = 0;
    {
        pwhost::Process other([&] { seenAt = mine.load(); });
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            C_TEXT t;
            before = pwhost::yieldCalls();
            b.toB64Text(&t);
            after = pwhost::yieldCalls();
            ASSERT_EQ(after - before, length);
            ASSERT_EQ(t.getUTF16Length(), (length + 2) / 3 * 4);
        } while (!other.finished() && std::chrono::steady_clock::now() < bound);
        // Only a yield of this thread lets the other process run.
        ASSERT_TRUE(other.finished());
        other.join();
    }
    EXPECT_GT(seenAt.load(), before);
    EXPECT_LE(seenAt.load(), after);
    pwhost::setTimeSlice(slice);
}

}  // namespace
