// The host's own UTF-8/UTF-16 conversion, used to build and read texts for tests and the command line.
#include <gtest/gtest.h>

#include "texts/Strings.h"

using namespace pwhost;

namespace {

// Checks the host's text conversion against fixed pairs in both directions, then feeds it input
// with no valid reading. Well-formed texts must survive both conversions unchanged, while
// malformed UTF-8 and unpaired surrogates must come out as U+FFFD rather than be dropped.
TEST(HostStrings, ConvertsBothWaysAndKeepsZeroUnits) {
    // The last row passes a length of 3, because a string built from the bare literal would end at
    // the zero.
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"CN", u"CN"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x94\x91", u"\U0001F511"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf16FromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(utf8FromUtf16(c.utf16), c.utf8);
        EXPECT_TRUE(isValidUtf8(c.utf8));
    }
}

TEST(HostStrings, MalformedUtf8BecomesReplacementCharacters) {
    // Each undecodable byte gives its own U+FFFD: E2 82 before x gives two, and x is still read.
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},              // cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xE2\x82x", u"\uFFFD\uFFFDx"},
    };
    for (auto& c : cases) {
        // The raw bytes are not valid UTF-8, so the trace shows an escaped form.
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        EXPECT_EQ(utf16FromUtf8(c.utf8), c.utf16);
        EXPECT_FALSE(isValidUtf8(c.utf8));
    }
    EXPECT_TRUE(isValidUtf8("\xEF\xBF\xBD")) << "U+FFFD itself is valid";
}

TEST(HostStrings, UnpairedSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(utf8FromUtf16(u"\xD800"), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8FromUtf16(u"\xDC00x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(utf8FromUtf16(u"x\xD83D"), "x\xEF\xBF\xBD");
}

}  // namespace
