// Conversions A and B on texts large enough to be written past the caches,
// against the host's own converter: the same rules as for short texts.
#include <string>

#include "C_TEXT.h"
#include "ValuesFixture.h"

namespace {

class LargeConversionTest : public ValuesTest {};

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
        {"malformed after a zero", ascii + std::string(1, '\0') + "\xff", true, std::string::npos},
    };
    for (const Case& c : cases) {
        C_TEXT text;
        text.setUTF16String(CUTF16String(u"before"));
        text.setUTF8String(c.utf8);
        CUTF16String units;
        text.copyUTF16String(units);
        if (c.malformed) {
            EXPECT_EQ(units, u"before") << c.name;
            continue;
        }
        std::string kept = c.zeroAt == std::string::npos ? c.utf8 : c.utf8.substr(0, c.zeroAt);
        ASSERT_EQ(units, pwhost::utf16FromUtf8(kept)) << c.name;
        CUTF8String back;
        text.copyUTF8String(back);
        EXPECT_EQ(back, kept) << c.name;
    }
}

// Conversion B ends at the first unpaired surrogate, wherever it stands.
TEST_F(LargeConversionTest, LargeTextEndsAtAnUnpairedSurrogate) {
    CUTF16String units(9u << 20, u'q');
    units[7u << 20] = 0xDC00;
    C_TEXT text;
    text.setUTF16String(units);
    CUTF8String utf8;
    text.copyUTF8String(utf8);
    EXPECT_EQ(utf8, std::string(7u << 20, 'q'));
}

}  // namespace
