// Host texts: creation and replacement copy up to the first U+0000, and every
// text's storage is accounted for.
#include "fixtures/HostTest.h"

using namespace pwhost;
using pwtest::HostText;

namespace {

// The tests that cause a ledger fault on purpose stand outside this fixture, as plain tests that
// compare the fault count before and after.
class HostTexts : public pwtest::HostTest {};

// Read as a zero-terminated string this is just "a"; a view of its first three units is a, zero,
// b.
const char16_t kWithZero[] = {u'a', 0, u'b', 0};

TEST_F(HostTexts, CreateCopiesUpToTheFirstZeroUnit) {
    // In the last row the x ends the hex escape, so the literal is a lone high surrogate followed
    // by x, which must come back unit for unit.
    struct Case {
        const char16_t* units;
        std::u16string expected;
    } cases[] = {{u"abc", u"abc"}, {kWithZero, u"a"}, {u"", u""}, {nullptr, u""}, {u"\xD800x", u"\xD800x"}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        PA_Unistring t = createUnistring(c.units);
        EXPECT_EQ(textUnits(t), c.expected);
        // Empty and null input must get storage too. The assertion ends the test here because the
        // next line reads through the pointer.
        ASSERT_NE(t.fString, nullptr);
        EXPECT_EQ(t.fString[t.fLength], 0) << "storage ends with a zero unit";
        EXPECT_NE(static_cast<const void*>(t.fString), c.units) << "the host keeps its own copy";
        EXPECT_TRUE(ledger().isLive(Resource::Text, t.fString));
        disposeUnistring(&t);
        EXPECT_EQ(t.fString, nullptr);
        EXPECT_EQ(t.fLength, 0);
    }
}

TEST_F(HostTexts, SetReplacesUpToTheFirstZeroAndDisposesTheOld) {
    HostText text("old text");
    // Kept only as a key for the ledger: the replacement releases this storage, so it must not be
    // read afterwards.
    const PA_Unichar* old = text.text.fString;
    setUnistring(&text.text, kWithZero);
    EXPECT_EQ(text.units(), u"a");
    EXPECT_FALSE(ledger().isLive(Resource::Text, old));
    EXPECT_EQ(ledger().closings(Resource::Text, old), 1u);
    setUnistring(&text.text, static_cast<const PA_Unichar*>(nullptr));
    EXPECT_EQ(text.units(), u"");
}

TEST_F(HostTexts, SetFromItsOwnUnitsKeepsThem) {
    HostText text("same");
    // Source and destination share storage, so the units must be copied before the old storage is
    // released.
    setUnistring(&text.text, text.text.fString);
    EXPECT_EQ(text.utf8(), "same");
}

TEST_F(HostTexts, NewTextKeepsEveryUnitZeroesIncluded) {
    HostText text(std::u16string_view(kWithZero, 3));
    EXPECT_EQ(text.text.fLength, 3);
    EXPECT_EQ(text.units(), std::u16string(kWithZero, 3));
}

TEST_F(HostTexts, TextServicesAnswerInTheFirstTextMember) {
    const PA_Unichar x[] = {'x', 0}, yz[] = {'y', 'z', 0};
    EngineBlock block{};
    // The units travel in fHandle as a plain pointer, cast to fit the field.
    block.fHandle = reinterpret_cast<PA_Handle>(const_cast<PA_Unichar*>(x));
    block = pwtest::askHost(EX_CREATE_UNISTRING, block);
    EXPECT_EQ(block.fError, 0);
    EXPECT_EQ(textUnits(block.fUniString1), u"x");
    block.fHandle = reinterpret_cast<PA_Handle>(const_cast<PA_Unichar*>(yz));
    // The block still carries the record made above, so this replaces "x" rather than filling an
    // empty record.
    block = pwtest::askHost(EX_SET_UNISTRING, block);
    EXPECT_EQ(textUnits(block.fUniString1), u"yz");
    const PA_Unistring made = block.fUniString1;
    block = pwtest::askHost(EX_DISPOSE_UNISTRING, block);
    EXPECT_EQ(block.fError, 0);
    EXPECT_FALSE(ledger().isLive(Resource::Text, made.fString));
    block.fUniString1 = PA_Unistring{};
    EXPECT_EQ(pwtest::askHost(EX_DISPOSE_UNISTRING, block).fError, 0) << "an empty record disposes nothing";
}

TEST_F(HostTexts, ATextTheHostHasNoMemoryForIsAnError) {
    const PA_Unichar x[] = {'x', 0};
    EngineBlock block{};
    block.fHandle = reinterpret_cast<PA_Handle>(const_cast<PA_Unichar*>(x));
    {
        // The braces end the failure before the expectations run and before the next HostText
        // needs memory.
        ScopedAllocationFailure failure(AllocationSide::Host, 1);
        block = pwtest::askHost(EX_CREATE_UNISTRING, block);
    }
    EXPECT_EQ(block.fError, eER_NotEnoughMemory);
    EXPECT_EQ(block.fUniString1.fString, nullptr);
    HostText kept("kept");
    // A plain copy of the record: kept still refers to the same storage, which stays valid only
    // because the failed call leaves it alone.
    block.fUniString1 = kept.text;
    {
        ScopedAllocationFailure failure(AllocationSide::Host, 1);
        block = pwtest::askHost(EX_SET_UNISTRING, block);
    }
    EXPECT_EQ(block.fError, eER_NotEnoughMemory);
    EXPECT_EQ(textUnits(block.fUniString1), u"kept") << "the record keeps its text";
}

TEST(HostTextFaults, DisposingACopyAfterTheOriginalIsAFault) {
    size_t faults = ledger().faults().size();
    PA_Unistring text = createUnistring(u"twice");
    // Disposing text resets that record alone; copy still holds the address, so the same storage
    // is closed a second time.
    PA_Unistring copy = text;
    const PA_Unichar* storage = text.fString;
    disposeUnistring(&text);
    disposeUnistring(&copy);
    EXPECT_EQ(ledger().closings(Resource::Text, storage), 2u);
    EXPECT_EQ(ledger().faults().size(), faults + 1);
}

TEST(HostTextFaults, SettingARecordThatTheHostDidNotMakeIsAFault) {
    size_t faults = ledger().faults().size();
    PA_Unichar foreign[] = {u'f', 0};
    PA_Unistring text{1, foreign, 0, 0};
    setUnistring(&text, u"ok");  // must not free the foreign units
    EXPECT_EQ(textUnits(text), u"ok");
    EXPECT_EQ(foreign[0], u'f');
    EXPECT_EQ(ledger().faults().size(), faults + 1);
    // The record no longer points at the local array, so it is disposed like any host text.
    disposeUnistring(&text);
}

}  // namespace
