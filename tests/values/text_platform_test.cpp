// The text array's conversions where the platforms' rules differ: an entry
// holding U+0000 or an unpaired surrogate copied out as UTF-8, and bytes that
// are not UTF-8 appended. One row per case, one column per platform: this
// build's (Linux, ICU) follows the macOS rules, the Windows build Win32's.
#include <string>

#include "ARRAY_TEXT.h"
#include "fixtures/ValuesTest.h"

using namespace std::string_literals;

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

using TextArrayPlatformTest = ValuesTest;

TEST_F(TextArrayPlatformTest, CopyingAnEntryOutAsUtf8) {
    struct Row {
        const char* name;
        std::u16string entry;
        std::string macos;
        std::string windows;
    };
    const Row rows[] = {
        {"U+0000 inside", u"a\0b"s, "a\0b"s, "a"},
        {"U+0000 first", u"\0ab"s, "\0ab"s, ""},
        {"unpaired lead", u"ab\xD800x", "ab", "ab\xEF\xBF\xBDx"},
        {"lone trail", u"\xDC00", "", "\xEF\xBF\xBD"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Row& row : rows) {
        ARRAY_TEXT array;
        array.appendUTF16String(u""s);
        array.appendUTF16String(row.entry.data(), static_cast<uint32_t>(row.entry.size()));
        CUTF8String utf8 = "old";
        array.copyUTF8StringAtIndex(utf8, 1);
        EXPECT_EQ(utf8, kWindows ? row.windows : row.macos) << row.name;
    }
}

TEST_F(TextArrayPlatformTest, AppendingBytesThatAreNotUtf8) {
    struct Row {
        const char* name;
        std::string bytes;
        std::u16string macos;    // nothing converts: an empty entry
        std::u16string windows;  // Windows' own replacement characters
    };
    const Row rows[] = {
        {"lone FF", "\xFF", u"", u"\uFFFD"},
        {"cut sequence", "ab\xC3", u"", u"ab\uFFFD"},
        {"FF after U+0000", "a\0\xFF"s, u"", u"a"},
    };
    for (const Row& row : rows) {
        ARRAY_TEXT array;
        array.appendUTF8String(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()));
        ASSERT_EQ(array.getSize(), 1u) << row.name << ": one entry either way";
        CUTF16String entry = u"old";
        array.copyUTF16StringAtIndex(entry, 0);
        EXPECT_EQ(entry, kWindows ? row.windows : row.macos) << row.name;
    }
}

}  // namespace
