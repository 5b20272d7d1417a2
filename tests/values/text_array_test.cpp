#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ARRAY_TEXT.h"
#include "fixtures/ValuesTest.h"

using namespace std::string_literals;
using pwhost::Call;
using pwhost::Kind;
using Texts = std::vector<std::u16string>;

using TextArrayTest = ValuesTest;

namespace {

// A new string for each index keeps a failed copy from passing as the entry before it: it would
// show as an empty text.
Texts entries(const ARRAY_TEXT& array) {
    Texts out;
    for (uint32_t i = 0; i < array.getSize(); ++i) {
        CUTF16String t;
        array.copyUTF16StringAtIndex(t, i);
        out.push_back(t);
    }
    return out;
}

// Appending adds at the end, so the list is emptied first to make texts[0] land at index 0.
void fill(ARRAY_TEXT& array, const Texts& texts) {
    array.setSize(0);
    for (const auto& t : texts) array.appendUTF16String(t);
}

}  // namespace

TEST_F(TextArrayTest, ReadsEveryElementElementZeroFirst) {
    Call call;
    int subject = call.addTextArray(Texts{u"", u"CN", u"O"});
    int zeros = call.addTextArray(Texts{u"a\0b"s});

    ARRAY_TEXT array;
    array.fromParamAtIndex(call.parameters(), subject);
    EXPECT_EQ(array.getSize(), 3u);
    EXPECT_EQ(entries(array), (Texts{u"", u"CN", u"O"}));
    CUTF8String utf8 = "unchanged";
    array.copyUTF8StringAtIndex(utf8, 1);
    EXPECT_EQ(utf8, "CN");

    // The second read has to replace the three entries of the first, not add to them, and the
    // U+0000 inside the entry has to come through.
    array.fromParamAtIndex(call.parameters(), zeros);
    EXPECT_EQ(entries(array), (Texts{u"a\0b"s}));
}

TEST_F(TextArrayTest, IndexZeroReadsAndWritesNothing) {
    Call call;
    int host = call.addTextArray(Texts{u"h0", u"h1"});
    ARRAY_TEXT array;
    fill(array, {u"x", u"y", u"z"});
    array.fromParamAtIndex(call.parameters(), 0);
    array.toParamAtIndex(call.parameters(), 0);
    EXPECT_EQ(entries(array), (Texts{u"x", u"y", u"z"}));
    EXPECT_EQ(call.textArrayUtf16(host), (Texts{u"h0", u"h1"}));
}

TEST_F(TextArrayTest, OtherKindsReadEmptyAndAreNotWritten) {
    Call call;
    pwhost::Param& longints = call.add(Kind::LongintArray);
    pwhost::resizeArray(&longints.cell.variable, 2);
    // Elements 0, 1 and 2 hold 1, 11 and 21; the last is looked up again after the attempted
    // write.
    for (int32_t i = 0; i <= 2; ++i) pwhost::setLongintInArray(longints.cell.variable, i, 10 * i + 1);
    // This copies the record, not the block it refers to, so comparing fData later shows whether
    // the block was replaced.
    const PA_Variable before = longints.cell.variable;

    ARRAY_TEXT array;
    fill(array, {u"x"});
    array.fromParamAtIndex(call.parameters(), 1);
    EXPECT_EQ(array.getSize(), 0u);

    // Four entries would set the count to 3 if the write went through, so a count that is still 2
    // proves the refusal.
    fill(array, {u"a", u"b", u"c", u"d"});
    array.toParamAtIndex(call.parameters(), 1);
    const PA_Variable& after = longints.cell.variable;
    EXPECT_EQ(after.fType, eVK_ArrayLongint);
    EXPECT_EQ(after.uValue.fArray.fNbElements, 2);
    EXPECT_EQ(after.uValue.fArray.fData, before.uValue.fArray.fData);
    EXPECT_EQ(*static_cast<int32_t*>(pwhost::elementAt(after, 2)), 21);
}

TEST_F(TextArrayTest, AnAnnouncedBlockThatIsNotThereReadsEmpty) {
    Call call;
    int n = call.addTextArray(Texts{u"a", u"b", u"c"});
    PA_Array& record = call.param(n).cell.variable.uValue.fArray;
    const PA_Array saved = record;
    ARRAY_TEXT array;

    record.fNbElements = -1;
    fill(array, {u"x"});
    array.fromParamAtIndex(call.parameters(), n);
    EXPECT_EQ(array.getSize(), 0u) << "negative count";

    record.fNbElements = 2;
    record.fData = nullptr;
    fill(array, {u"x"});
    array.fromParamAtIndex(call.parameters(), n);
    EXPECT_EQ(array.getSize(), 0u) << "no data handle";

    // A count beyond the block: only the records the block holds are read.
    record = saved;
    record.fNbElements = 1000;
    array.fromParamAtIndex(call.parameters(), n);
    EXPECT_EQ(entries(array), (Texts{u"a", u"b", u"c"}));
    record = saved;
}

TEST_F(TextArrayTest, WritingBack) {
    struct Case {
        const char* name;
        bool undefined;  // else a text array holding {"old0", "old1", "old2", "old3"}
        Texts entries;
        int32_t count;
        Texts expected;
        bool hostCannotGrow = false;  // the host's PA_ResizeArray finds no memory
    };
    const Case cases[] = {
        {"empty list keeps element 0", false, {}, 0, {u"old0"}},
        {"one entry sets element 0", false, {u"new0"}, 0, {u"new0"}},
        {"shrinks", false, {u"a", u"b"}, 1, {u"a", u"b"}},
        {"grows", false, {u"a", u"b", u"c", u"d", u"e", u"f"}, 5, {u"a", u"b", u"c", u"d", u"e", u"f"}},
        {"U+0000 cuts the host's copy", false, {u"x\0y"s}, 0, {u"x"}},
        {"undefined becomes a text array", true, {u"a", u"b", u"c"}, 2, {u"a", u"b", u"c"}},
        {"undefined, empty list", true, {}, 0, {u""}},
        {"a host that cannot grow keeps its count", false, {u"a", u"b", u"c", u"d", u"e", u"f"}, 3,
         {u"a", u"b", u"c", u"d"}, true},
    };
    for (const Case& c : cases) {
        Call call;
        int n = c.undefined ? call.addUndefined() : call.addTextArray(Texts{u"old0", u"old1", u"old2", u"old3"});
        PA_Variable& variable = call.param(n).cell.variable;
        variable.fFiller = 7;
        if (!c.undefined) variable.uValue.fArray.fCurrent = 3;  // the host's selection, which resizing leaves

        ARRAY_TEXT array;
        fill(array, c.entries);
        {
            std::optional<pwhost::ScopedAllocationFailure> full;
            if (c.hostCannotGrow) full.emplace(pwhost::AllocationSide::Host, 1);
            array.toParamAtIndex(call.parameters(), n);
        }

        EXPECT_EQ(variable.fType, eVK_ArrayUnicode) << c.name;
        EXPECT_EQ(variable.fFiller, 0) << c.name;
        EXPECT_EQ(variable.uValue.fArray.fNbElements, c.count) << c.name;
        EXPECT_EQ(variable.uValue.fArray.fCurrent, c.undefined ? 0 : 3) << c.name;
        EXPECT_EQ(call.textArrayUtf16(n), c.expected) << c.name;
    }
}

TEST_F(TextArrayTest, ReadThenWriteBackIntoAnotherVariable) {
    Call call;
    int from = call.addTextArray(Texts{u"", u"\u00e9t\u00e9", u"\U0001F600"});
    int to = call.addUndefined();
    ARRAY_TEXT array;
    array.fromParamAtIndex(call.parameters(), from);
    array.toParamAtIndex(call.parameters(), to);
    EXPECT_EQ(call.textArrayUtf16(to), call.textArrayUtf16(from));
}

TEST_F(TextArrayTest, ElementAccessIgnoresNumbersPastTheEnd) {
    ARRAY_TEXT array;
    array.appendUTF16String(u"one"s);
    // The overload without a length stops at the first U+0000 and appends "two"; the one below is
    // given 7 units and keeps the zero and the x.
    array.appendUTF16String(u"two\0ignored"s.c_str());
    array.appendUTF16String(u"three\0x"s.data(), 7);
    PA_Unistring record = pwhost::newText(u"four");
    array.appendUTF16String(&record);
    // The record is released before the entries are compared, so the array has to hold its own
    // copy of "four".
    pwhost::disposeUnistring(&record);
    array.appendUTF8String(CUTF8String("f\xC3\xAFve"));
    // Cannot be converted: an empty entry (Windows puts a replacement character in).
    array.appendUTF8String("\xFF", 1);
#ifdef _WIN32
    const std::u16string unconvertible = u"\uFFFD";
#else
    const std::u16string unconvertible = u"";
#endif
    EXPECT_EQ(entries(array), (Texts{u"one", u"two", u"three\0x"s, u"four", u"f\u00efve", unconvertible}));

    // The six entries have indexes 0 to 5, so 6 is the first number past the end. Setting there
    // must not append, and copying must leave the target as it was.
    const uint32_t end = array.getSize();
    array.setUTF16StringAtIndex(u"no"s, end);
    array.setUTF16StringAtIndex(u"no", 2, end);
    array.setUTF16StringAtIndex(u"no", end);
    CUTF16String target16 = u"kept";
    CUTF8String target8 = "kept";
    array.copyUTF16StringAtIndex(target16, end);
    array.copyUTF8StringAtIndex(target8, end);
    EXPECT_EQ(array.getSize(), end);
    EXPECT_EQ(target16, u"kept");
    EXPECT_EQ(target8, "kept");

    array.setUTF16StringAtIndex(u"ONE"s, 0);
    array.setUTF16StringAtIndex(u"TWOx", 3, 1);
    array.setUTF16StringAtIndex(u"THREE", 2);
    // Shrinking has to drop the later entries for good: growing again gives empty texts, not
    // "four" and its neighbour.
    array.setSize(3);
    EXPECT_EQ(entries(array), (Texts{u"ONE", u"TWO", u"THREE"}));
    array.setSize(5);
    EXPECT_EQ(entries(array), (Texts{u"ONE", u"TWO", u"THREE", u"", u""}));
}
