/*
 * Checks C_TEXT's conversions between UTF-8 and UTF-16, its exchange with the host's text
 * parameters and result, and the in-place replacement in UTF-8 strings. A text enters through a
 * setter or fromParamAtIndex, is held as UTF-16 with an explicit length, and leaves through a copy
 * method, toParamAtIndex or setReturn. U+0000 is treated differently along the way: setting from
 * UTF-8 cuts there, while setting from UTF-16 and reading a parameter keep it. Conversion targets
 * hold an earlier text first, because keeping it and emptying it are different results.
 */
#include <optional>
#include <string>

#include "C_TEXT.h"
#include "CUTF8StringReplaceString.h"
#include "TextConversion.h"
#include "fixtures/ValuesTest.h"

using namespace std::string_literals;
using pwhost::Call;
using pwhost::Kind;

using TextTest = ValuesTest;

namespace {

// The two overloads build the same long text in both encodings, so the expected results do not
// come from the converter under test.
std::u16string repeat(const std::u16string& unit, size_t times) {
    std::u16string s;
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}
std::string repeat(const std::string& unit, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// A text long enough to cross the converters' block and piece boundaries at
// every offset within a character: 1-, 2-, 3- and 4-byte characters mixed.
const std::u16string kMixed16 = u"a\u00e9\u20ac\U0001F600b";
// The literal is split before the b because b is a hexadecimal digit and would otherwise be read
// as part of the \x80 escape.
const std::string kMixed8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b";
// One unit is 1 + 2 + 3 + 4 + 1 = 11 bytes, so this makes 3,300,000 bytes. As 11 is odd,
// boundaries at multiples of a power of two fall on each offset within the unit in turn.
constexpr size_t kMany = 300000;  // > 1 MiB of UTF-8

}  // namespace

// The Windows build converts by Windows' rules: malformed UTF-8 becomes
// replacement characters, U+0000 ends a UTF-8 result and an unpaired
// surrogate is replaced. Where a case differs there, `windows` holds its
// result; for malformed UTF-8 a trailing U+FFFD stands for one or more, as
// the number Windows puts in is its own.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

namespace {

// On Windows the pattern "ab" plus U+FFFD accepts "ab" followed by one or more U+FFFD, but neither
// "ab" alone nor any other character after it. Elsewhere, and for patterns without that ending,
// the texts must be equal.
bool matches(const std::u16string& got, const std::u16string& pattern) {
    // The test for an empty pattern has to stand before back(), which may not be called on an
    // empty string.
    if (!kWindows || pattern.empty() || pattern.back() != u'\uFFFD') return got == pattern;
    std::u16string prefix = pattern.substr(0, pattern.size() - 1);
    // Requiring more units than the prefix makes sure that at least one replacement character is
    // there; the search below would accept none.
    if (got.size() <= prefix.size() || got.compare(0, prefix.size(), prefix) != 0) return false;
    return got.find_first_not_of(u'\uFFFD', prefix.size()) == std::u16string::npos;
}

}  // namespace

TEST_F(TextTest, Utf8ToUtf16) {
    // Off Windows, valid bytes replace the text up to the first U+0000, and a leading one gives an
    // empty text. Malformed bytes anywhere, even behind a U+0000 that would have cut them off,
    // leave the previous text: "a", zero, FF yields "old", not "a".
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;  // with a previous text of u"old"
        std::optional<std::u16string> windows = std::nullopt;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"ascii", "abc", u"abc"},
        {"cut at U+0000", "a\0b"s, u"a"},
        {"leading U+0000", "\0abc"s, u""},
        {"two bytes", "\xC3\xA9", u"\u00e9"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"byte-order mark kept", "\xEF\xBB\xBFx", u"\uFEFFx"},
        {"lone FF", "\xFF", u"old", u"\uFFFD"},
        {"truncated sequence", "ab\xC3", u"old", u"ab\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"old", u"\uFFFD"},
        {"overlong", "\xC0\x80", u"old", u"\uFFFD"},
        {"malformed after U+0000", "a\0\xFF"s, u"old", u"a"},
        {"long ascii then malformed", std::string(1000, 'x') + "\x80", u"old", std::u16string(1000, u'x') + u"\uFFFD"},
        {"long ascii", std::string(1000, 'x'), std::u16string(1000, u'x')},
        {"long mixed", repeat(kMixed8, kMany), repeat(kMixed16, kMany)},
        {"long mixed then malformed", repeat(kMixed8, kMany) + "\xF0\x9F", u"old", repeat(kMixed16, kMany) + u"\uFFFD"},
        {"long mixed, U+0000 deep inside", repeat(kMixed8, kMany) + "\0tail"s, repeat(kMixed16, kMany)},
    };
    for (const Case& c : cases) {
        C_TEXT text;
        text.setUTF16String(u"old"s);
        text.setUTF8String(c.bytes);
        CUTF16String got;
        text.copyUTF16String(got);
        EXPECT_TRUE(matches(got, kWindows && c.windows ? *c.windows : c.expected)) << c.name << ": " << got.size() << " units";

        C_TEXT fromPointer;
        fromPointer.setUTF16String(u"old"s);
        fromPointer.setUTF8String(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        // This compares with the other overload's result rather than the table, so both have to
        // agree to the unit, even on the number of replacement characters.
        EXPECT_TRUE(std::u16string(fromPointer.getUTF16StringPtr(), fromPointer.getUTF16Length()) == got) << c.name;
    }
}

TEST_F(TextTest, Utf16ToUtf8) {
    // Off Windows this direction differs from the other: U+0000 is kept, and an unpaired surrogate
    // ends the result but does not reject it. The part before it replaces the target, so a lone
    // trail at the start gives an empty string, not "old".
    struct Case {
        const char* name;
        std::u16string units;
        std::string expected;  // with a previous target of "old"
        std::optional<std::string> windows = std::nullopt;
    };
    const Case cases[] = {
        {"empty", u"", ""},
        {"ascii", u"abc", "abc"},
        {"U+0000", u"a\0b"s, "a\0b"s, "a"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"byte-order mark kept", u"\uFEFF", "\xEF\xBB\xBF"},
        {"unpaired lead", u"ab\xD800x", "ab", "ab\xEF\xBF\xBDx"},
        {"lead at the end", u"ab\xD800", "ab", "ab\xEF\xBF\xBD"},
        {"lone trail", u"\xDC00x", "", "\xEF\xBF\xBDx"},
        {"long ascii, surrogate deep inside", std::u16string(1000, u'x') + u"\xDFFFx", std::string(1000, 'x'),
         std::string(1000, 'x') + "\xEF\xBF\xBDx"},
        {"long mixed", repeat(kMixed16, kMany), repeat(kMixed8, kMany)},
    };
    for (const Case& c : cases) {
        C_TEXT text;
        text.setUTF16String(c.units);
        CUTF8String got = "old";
        text.copyUTF8String(got);
        EXPECT_TRUE(got == (kWindows && c.windows ? *c.windows : c.expected)) << c.name << ": " << got.size() << " bytes";
    }
}

TEST_F(TextTest, ClassConversionsMatchTheWrapper) {
    CUTF16String units = u"keep";
    // Left out on Windows, where the malformed byte becomes a replacement character and the target
    // does not stay as it was.
    if (!kWindows) {
        C_TEXT::convertFromUTF8("\xFF", units);
        EXPECT_EQ(units, u"keep");
    }
    C_TEXT::convertFromUTF8("x\xC3\xA9", units);
    EXPECT_EQ(units, u"x\u00e9");
    CUTF8String bytes;
    C_TEXT::convertToUTF8(u"a\u00e9"s, bytes);
    EXPECT_EQ(bytes, "a\xC3\xA9");
}

TEST_F(TextTest, InnerZeroIsReadWholeAndReachesTheHostCut) {
    Call call;
    int in = call.addText(u"a\0b"s);
    int out = call.addText(u"previous");

    C_TEXT text;
    text.fromParamAtIndex(call.parameters(), in);
    EXPECT_EQ(text.getUTF16Length(), 3u);
    // Reading 4 units from a text of length 3 includes the terminator, which has to follow the
    // counted units.
    EXPECT_EQ(std::u16string(text.getUTF16StringPtr(), 4), u"a\0b\0"s);

    text.toParamAtIndex(call.parameters(), out);
    // The wrapper still holds all three units; the cut shows only in the host's copy.
    EXPECT_EQ(call.textUtf16(out), u"a");
    EXPECT_EQ(call.textUtf16(in), u"a\0b"s);
}

TEST_F(TextTest, IndexZeroReadsAndWritesNothing) {
    Call call;
    call.addText(u"host");
    C_TEXT text;
    text.setUTF16String(u"mine"s);
    text.fromParamAtIndex(call.parameters(), 0);
    text.toParamAtIndex(call.parameters(), 0);
    EXPECT_EQ(std::u16string(text.getUTF16StringPtr()), u"mine");
    EXPECT_EQ(call.textUtf16(1), u"host");
}

TEST_F(TextTest, ParameterNumbersCountFromOne) {
    Call call;
    call.addText(u"one");
    call.addText(u"two");
    call.addText(u"three");
    C_TEXT text;
    text.fromParamAtIndex(call.parameters(), 3);
    EXPECT_EQ(std::u16string(text.getUTF16StringPtr()), u"three");
    // Reading the shorter text second would show leftovers of "three" if the new length or
    // terminator were not set.
    text.fromParamAtIndex(call.parameters(), 1);
    EXPECT_EQ(std::u16string(text.getUTF16StringPtr()), u"one");
}

TEST_F(TextTest, SetReturnSetsTheHostsResultText) {
    Call call;
    call.expectResult(Kind::Text);
    C_TEXT text;
    text.setUTF8String(CUTF8String("r\xC3\xA9sultat"));
    text.setReturn(&call.resultCell());
    EXPECT_EQ(call.resultTextUtf16(), u"r\u00e9sultat");
}

TEST_F(TextTest, SettersTakeExactlyWhatTheyAreGiven) {
    // 256 units that are mostly zeros: a setter looking for a terminator would stop after the x
    // and lose the y at 200.
    std::u16string zeros(256, u'\0');
    zeros[0] = u'x';
    zeros[200] = u'y';
    C_TEXT text;
    text.setUTF16String(zeros.data(), 256);
    EXPECT_EQ(text.getUTF16Length(), 256u);
    EXPECT_EQ(std::u16string(text.getUTF16StringPtr(), 257), zeros + u'\0');

    PA_Unistring record = pwhost::newText(u"abc\0d"s);
    text.setUTF16String(&record);
    // The record's own length counts, so the zero inside "abc", zero, "d" does not end the text at
    // 3.
    EXPECT_EQ(text.getUTF16Length(), 5u);
    pwhost::disposeUnistring(&record);

    text.setUTF16String(u"from a string"s);
    CUTF16String copy;
    text.copyUTF16String(copy);
    EXPECT_EQ(copy, u"from a string");
}

TEST(CUTF8StringReplaceString, ReplacesLeftToRightWithoutRescanning) {
    // Replaced text is not searched again: "aaa" with a to aa gives six letters, where rescanning
    // would not end. Removing ab from "aabb" leaves a newly formed "ab" in place. An empty search
    // text changes nothing, and a zero inside the text does not stop the search.
    struct Case {
        std::string text;
        const char* search;
        const char* replacement;
        std::string expected;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"aabb", "ab", "", "ab"},
        {"abcabc", "bc", "X", "aXaX"},
        {"abc", "zz", "y", "abc"},
        {"abc", "", "y", "abc"},
        {"", "a", "b", ""},
        {"a\0a"s, "a", "bb", "bb\0bb"s},
    };
    for (const Case& c : cases) {
        CUTF8String text = c.text;
        CUTF8StringReplaceString(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}
