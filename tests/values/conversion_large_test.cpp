// Conversions A and B on texts of several MiB, larger than the caches,
// against the host's own converter: the same rules as for short texts.
#include <string>

#include "C_TEXT.h"
#include "fixtures/ValuesTest.h"

namespace {

class LargeConversionTest : public ValuesTest {};

// Windows converts malformed UTF-8 and unpaired surrogates to U+FFFD where
// the other builds refuse them; the host's own converter does the same.
#ifdef _WIN32
constexpr bool kReplaces = true;
#else
constexpr bool kReplaces = false;
#endif

TEST_F(LargeConversionTest, LargeTextsFollowTheRulesOfShortOnes) {
    const std::string ascii(5u << 20, 'k');  // 10 MiB of UTF-16
    struct Case {
        const char* name;
        std::string utf8;
        bool malformed;
        size_t zeroAt;  // npos: none
    } cases[] = {
        {"ascii", ascii, false, std::string::npos},
        {"two-byte character last", ascii + "\xc3\xa9", false, std::string::npos},
        {"four-byte character first", "\xf0\x9f\x98\x80" + ascii, false, std::string::npos},
        {"zero inside", ascii.substr(0, 3u << 20) + std::string(1, '\0') + ascii, false, 3u << 20},
        {"malformed last", ascii + "\xc3", true, std::string::npos},
        {"malformed after a zero", ascii + std::string(1, '\0') + "\xff", true, 5u << 20},
    };
    for (const Case& c : cases) {
        C_TEXT text;
        text.setUTF16String(CUTF16String(u"before"));
        text.setUTF8String(c.utf8);
        CUTF16String units;
        text.copyUTF16String(units);
        if (c.malformed && !kReplaces) {
            EXPECT_EQ(units, u"before") << c.name;
            continue;
        }
        const std::string kept = c.zeroAt == std::string::npos ? c.utf8 : c.utf8.substr(0, c.zeroAt);
        const std::u16string expected = pwhost::utf16FromUtf8(kept);
        ASSERT_EQ(units, expected) << c.name;
        CUTF8String back;
        text.copyUTF8String(back);
        EXPECT_EQ(back, pwhost::utf8FromUtf16(expected)) << c.name;
    }
}

// Conversion B ends at the first unpaired surrogate, wherever it stands
// (Windows puts U+FFFD in its place).
TEST_F(LargeConversionTest, LargeTextEndsAtAnUnpairedSurrogate) {
    CUTF16String units(9u << 20, u'q');
    units[7u << 20] = 0xDC00;
    C_TEXT text;
    text.setUTF16String(units);
    CUTF8String utf8;
    text.copyUTF8String(utf8);
    const std::string before(7u << 20, 'q');
    EXPECT_EQ(utf8, kReplaces ? before + "\xef\xbf\xbd" + std::string((2u << 20) - 1, 'q') : before);
}

}  // namespace
