// Host variables and arrays: what PA_CreateVariable makes for each kind,
// what clearing releases, how resizing keeps and disposes elements, and the
// bounds of the element setters.
#include <bit>

#include "fixtures/HostTest.h"

using namespace pwhost;
using pwtest::HostText;
using pwtest::HostVariable;

namespace {

class HostVariables : public pwtest::HostTest {};

struct ArrayKind {
    uint8_t kind;
    size_t blockOfOne;  // bytes of a block holding element 0 only
};
// A date is three 2-byte parts, hence 6. Booleans are packed eight to a byte, but a lone element 0
// still takes a whole byte.
const ArrayKind kArrays[] = {
    {eVK_ArrayReal, 8},  {eVK_ArrayInteger, 2},  {eVK_ArrayLongint, 4}, {eVK_ArrayDate, 6},
    {eVK_ArrayTime, 4},  {eVK_ArrayBoolean, 1},  {eVK_ArrayPicture, sizeof(PA_Picture)},
    {eVK_ArrayUnicode, sizeof(PA_Unistring)},
};

TEST_F(HostVariables, CreateArrayOfEveryKindHasOnlyAZeroedElementZero) {
    for (auto& a : kArrays) {
        SCOPED_TRACE(int(a.kind));
        HostVariable v(a.kind);
        EXPECT_EQ(v.var.fType, a.kind);
        // The count leaves out element 0, so an array with count 0 still has a block holding one
        // element.
        EXPECT_EQ(v.count(), 0);
        EXPECT_EQ(v.var.uValue.fArray.fCurrent, 0);
        PA_Handle data = v.var.uValue.fArray.fData;
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(handleSize(data), static_cast<int32_t>(a.blockOfOne));
        EXPECT_TRUE(ledger().isLive(Resource::Variable, data));
        // A text element holds a pointer to its own storage even when empty, so its block is not
        // all zeroes and is checked through the text instead.
        if (a.kind == eVK_ArrayUnicode) {
            EXPECT_EQ(v.texts(), std::vector<std::string>{""});
            auto* t = static_cast<PA_Unistring*>(elementAt(v.var, 0));
            EXPECT_TRUE(ledger().isLive(Resource::Text, t->fString)) << "element 0 is a host text";
        } else {
            EXPECT_EQ(handleBytes(data), std::vector<uint8_t>(a.blockOfOne, 0));
        }
    }
}

TEST_F(HostVariables, CreateScalarKindsHoldZeroAndTextHoldsAnEmptyHostText) {
    for (uint8_t kind : {eVK_Undefined, eVK_Real, eVK_Date, eVK_Boolean, eVK_Integer, eVK_Longint, eVK_Picture,
                         eVK_Time, eVK_Blob, eVK_Pointer, eVK_Unistring}) {
        SCOPED_TRACE(int(kind));
        HostVariable v(kind);
        EXPECT_EQ(v.var.fType, kind);
        if (kind == eVK_Unistring) {
            EXPECT_EQ(textUnits(v.var.uValue.fString), u"");
            // A text variable has no data handle; the ledger knows it by the address of its text's
            // storage.
            EXPECT_TRUE(ledger().isLive(Resource::Variable, v.var.uValue.fString.fString));
        } else {
            // Both are members of the value union: fLongint covers its first 4 bytes and
            // fArray.fData the next 8, so together they show 12 zero bytes whatever the kind.
            EXPECT_EQ(v.var.uValue.fArray.fData, nullptr);
            EXPECT_EQ(v.var.uValue.fLongint, 0);
        }
    }
}

TEST_F(HostVariables, ClearReleasesEverythingAndLeavesUndefined) {
    for (uint8_t kind : {eVK_ArrayUnicode, eVK_ArrayLongint, eVK_Unistring, eVK_Longint, eVK_Undefined}) {
        SCOPED_TRACE(int(kind));
        PA_Variable v = createVariable(kind);
        // Gives the array texts in elements 0 to 3, so that clearing has more than the data handle
        // to release.
        if (kind == eVK_ArrayUnicode) resizeArray(&v, 3);
        clearVariable(&v);
        EXPECT_EQ(v.fType, eVK_Undefined);
        clearVariable(&v);  // clearing an undefined variable releases nothing more
    }
    // A blob variable's handle goes with it.
    PA_Variable blob = createVariable(eVK_Blob);
    blob.uValue.fBlob.fHandle = newHandle(pwtest::bytes("abc"));
    clearVariable(&blob);
}

TEST_F(HostVariables, ResizeTextArrayKeepsElementsUpToTheSmallerCountAndDisposesTheRest) {
    // The first string is element 0, so four strings make a count of 3.
    HostVariable v(std::vector<std::string>{"zero", "a", "b", "c"});
    ASSERT_EQ(v.count(), 3);
    // The addresses of elements 2 and 3 are noted before the array shrinks, because afterwards the
    // array no longer leads to them.
    std::vector<const void*> cut;
    for (int32_t i : {2, 3}) cut.push_back(static_cast<PA_Unistring*>(elementAt(v.var, i))->fString);

    resizeArray(&v.var, 1);
    EXPECT_EQ(v.count(), 1);
    EXPECT_EQ(v.texts(), (std::vector<std::string>{"zero", "a"}));
    for (const void* t : cut) EXPECT_EQ(ledger().closings(Resource::Text, t), 1u);

    // Growing again must give new empty texts in 2 and 3, not the disposed "b" and "c".
    resizeArray(&v.var, 3);
    EXPECT_EQ(v.texts(), (std::vector<std::string>{"zero", "a", "", ""}));
    PA_Handle data = v.var.uValue.fArray.fData;
    resizeArray(&v.var, 3);  // the same count changes nothing
    EXPECT_EQ(v.var.uValue.fArray.fData, data);
    EXPECT_EQ(v.count(), 3);
    resizeArray(&v.var, -1);  // no such count
    EXPECT_EQ(v.count(), 3);
}

TEST_F(HostVariables, ResizeNumericArrayKeepsValuesAndZeroesNewElements) {
    HostVariable v(eVK_ArrayLongint);
    resizeArray(&v.var, 2);
    // Elements 0 to 2 become 10, 11 and 12. Shrinking to 1 drops the 12, and growing to 3 must
    // then show 0 in element 2, not the leftover 12.
    for (int32_t i = 0; i <= 2; ++i) setLongintInArray(v.var, i, 10 + i);
    resizeArray(&v.var, 1);
    resizeArray(&v.var, 3);
    EXPECT_EQ(v.element<int32_t>(0), 10);
    EXPECT_EQ(v.element<int32_t>(1), 11);
    EXPECT_EQ(v.element<int32_t>(2), 0);
    EXPECT_EQ(v.element<int32_t>(3), 0);
    // The array's data handle keeps its address: the ledger still knows the variable.
    EXPECT_TRUE(ledger().isLive(Resource::Variable, v.var.uValue.fArray.fData));
}

TEST_F(HostVariables, ResizeBooleanArrayDoesNotBringBackOldBits) {
    HostVariable v(eVK_ArrayBoolean);
    // Count 7 means eight bits, exactly one byte. Shrinking to 2 still needs that byte, so bits 3
    // to 7 survive unless they are cleared explicitly. Growing to 9 then adds a second byte, and
    // only elements 0 to 2 may still read true.
    resizeArray(&v.var, 7);
    for (int32_t i = 0; i <= 7; ++i) setBooleanInArray(v.var, i, 1);
    resizeArray(&v.var, 2);
    resizeArray(&v.var, 9);
    for (int32_t i = 0; i <= 9; ++i) EXPECT_EQ(booleanAt(v.var, i), i <= 2) << i;
}

TEST_F(HostVariables, BooleansArePackedLeastSignificantBitFirst) {
    HostVariable v(eVK_ArrayBoolean);
    resizeArray(&v.var, 10);
    setBooleanInArray(v.var, 0, 1);
    // A nonzero value other than 1 must still set just the one bit.
    setBooleanInArray(v.var, 2, 'x');
    // Element 9 is set and then cleared, which shows that storing 0 removes a bit. Its neighbour,
    // element 8, is set afterwards.
    setBooleanInArray(v.var, 9, 1);
    setBooleanInArray(v.var, 9, 0);
    setBooleanInArray(v.var, 8, 1);
    // Elements 0 and 2 give 1 + 4 = 5 in the first byte; element 8 is the lowest bit of the
    // second. Eleven elements, 0 to 10, need two bytes.
    EXPECT_EQ(handleBytes(v.var.uValue.fArray.fData), (std::vector<uint8_t>{5, 1}));
}

TEST_F(HostVariables, DatesAreStoredDayMonthYear) {
    HostVariable v(eVK_ArrayDate);
    resizeArray(&v.var, 1);
    setDateInArray(v.var, 1, 31, 12, 1999);
    auto d = v.element<PA_Date>(1);
    EXPECT_EQ(d.fDay, 31);
    EXPECT_EQ(d.fMonth, 12);
    EXPECT_EQ(d.fYear, 1999);
    std::vector<uint8_t> block = handleBytes(v.var.uValue.fArray.fData);
    // Element 1 takes bytes 6 to 11: day at 6, month at 8, year at 10. Bytes 6 and 8 hold the low
    // halves of their values, as the targets are little-endian.
    EXPECT_EQ(block[6], 31) << "element 1 starts at byte 6, day first";
    EXPECT_EQ(block[8], 12);
}

// Each setter stores element i only for 0 <= i <= count, and only into an
// array of its own kind. Every setter writes a value whose bytes are all 0xFF.
TEST_F(HostVariables, SettersStoreOnlyWithinZeroToCountOfTheirOwnKind) {
    // The lambdas capture nothing, so they convert to plain function pointers and setters with
    // different parameters fit one table. The real is built from its bits because -1.0 is not all
    // 0xFF bytes.
    struct Setter {
        uint8_t kind;
        void (*set)(PA_Variable, int32_t);
    } setters[] = {
        {eVK_ArrayInteger, [](PA_Variable a, int32_t i) { setIntegerInArray(a, i, -1); }},
        {eVK_ArrayLongint, [](PA_Variable a, int32_t i) { setLongintInArray(a, i, -1); }},
        {eVK_ArrayReal, [](PA_Variable a, int32_t i) { setRealInArray(a, i, std::bit_cast<double>(~0ull)); }},
        {eVK_ArrayBoolean, [](PA_Variable a, int32_t i) { setBooleanInArray(a, i, 1); }},
        {eVK_ArrayDate, [](PA_Variable a, int32_t i) { setDateInArray(a, i, -1, -1, -1); }},
        {eVK_ArrayTime, [](PA_Variable a, int32_t i) { setTimeInArray(a, i, -1); }},
    };
    for (auto& s : setters) {
        SCOPED_TRACE(int(s.kind));
        HostVariable v(s.kind);
        resizeArray(&v.var, 2);
        std::vector<uint8_t> empty = handleBytes(v.var.uValue.fArray.fData);
        // With count 2 the valid indexes are 0 to 2, so these lie just below, just past and far
        // past the range. A stray write inside the block would show as a changed byte.
        for (int32_t i : {-1, 3, 1000}) s.set(v.var, i);
        EXPECT_EQ(handleBytes(v.var.uValue.fArray.fData), empty) << "outside 0..count";

        // Longint and time elements are both 4 bytes, so pairing those two kinds shows that a
        // setter goes by the kind and not by the element size. Index 0 exists in every array, so
        // the range check cannot be what refuses the store.
        HostVariable other(s.kind == eVK_ArrayLongint ? eVK_ArrayTime : eVK_ArrayLongint);
        std::vector<uint8_t> otherBefore = handleBytes(other.var.uValue.fArray.fData);
        s.set(other.var, 0);
        EXPECT_EQ(handleBytes(other.var.uValue.fArray.fData), otherBefore) << "another kind";

        s.set(v.var, 0);
        s.set(v.var, 2);
        // Boolean elements share a byte, so they are read one by one instead of by the byte
        // comparison below.
        if (s.kind == eVK_ArrayBoolean) {
            EXPECT_TRUE(booleanAt(v.var, 0));
            EXPECT_FALSE(booleanAt(v.var, 1));
            EXPECT_TRUE(booleanAt(v.var, 2));
        } else {
            size_t size = elementSize(s.kind);
            std::vector<uint8_t> block = handleBytes(v.var.uValue.fArray.fData);
            // b / size is the element a byte belongs to. For longints bytes 4 to 7 are element 1,
            // which was never set and must stay 0, while bytes 0 to 3 and 8 to 11 are 0xFF.
            for (size_t b = 0; b < block.size(); ++b)
                EXPECT_EQ(block[b], b / size == 1 ? 0 : 0xFF) << "byte " << b;
        }
    }
}

TEST_F(HostVariables, SetStringInArrayTakesTheTextAndDisposesTheOld) {
    HostVariable v(std::vector<std::string>{"", "old"});
    const void* old = static_cast<PA_Unistring*>(elementAt(v.var, 1))->fString;
    HostText text("new");
    // The array takes over the storage itself, not a copy. Without the release that follows, both
    // the array and the HostText would dispose it.
    setStringInArray(v.var, 1, &text.text);
    text.release();  // the array owns it now
    EXPECT_EQ(v.texts(), (std::vector<std::string>{"", "new"}));
    EXPECT_EQ(ledger().closings(Resource::Text, old), 1u);
}

TEST_F(HostVariables, SetStringInArrayOutsideTheArrayOrKindDoesNothing) {
    HostVariable v(std::vector<std::string>{"", "a"});
    HostVariable longints(eVK_ArrayLongint);
    HostText text("ignored");
    // The array's count is 1, so 2 is the first index past the end. A refused store leaves
    // ownership with the caller, which is why text is not released here as it is after a
    // successful store.
    for (int32_t i : {-1, 2}) setStringInArray(v.var, i, &text.text);
    setStringInArray(longints.var, 0, &text.text);
    setStringInArray(v.var, 0, nullptr);
    EXPECT_EQ(v.texts(), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(longints.element<int32_t>(0), 0);
    EXPECT_TRUE(ledger().isLive(Resource::Text, text.text.fString)) << "still the caller's to dispose";
}

TEST_F(HostVariables, SetVariableTextMovesTheVariableWithItsText) {
    HostVariable v(eVK_Unistring);
    // The ledger knows a text variable by its text's address, and a new text brings a new address.
    // The entry has to move along with it, or the ledger would go on listing storage that is gone.
    const void* before = v.var.uValue.fString.fString;
    setVariableText(&v.var, u"value");
    EXPECT_EQ(textUnits(v.var.uValue.fString), u"value");
    EXPECT_FALSE(ledger().isLive(Resource::Variable, before));
    EXPECT_TRUE(ledger().isLive(Resource::Variable, v.var.uValue.fString.fString));
}

// EX_CLEAR_VARIABLE releases what the record holds, whether the host made
// the record or the plug-in's kit did (which the ledger does not list).
TEST_F(HostVariables, TheClearServiceReleasesAnyRecord) {
    for (bool madeByHost : {true, false}) {
        SCOPED_TRACE(madeByHost);
        PA_Variable v = createVariable(eVK_ArrayUnicode);
        resizeArray(&v, 1);
        PA_Unistring text = createUnistring(u"CN");
        setStringInArray(v, 1, &text);
        // Takes only the ledger entry away; the array and its text stay allocated, as in a record
        // the host never listed.
        if (!madeByHost) ledger().closeIfLive(Resource::Variable, v.uValue.fArray.fData);
        EngineBlock block{};
        // The service gets the address of the caller's record, so it can also reset its kind to
        // undefined.
        block.fPtr1 = &v;
        EXPECT_EQ(pwtest::askHost(EX_CLEAR_VARIABLE, block).fError, 0);
        EXPECT_EQ(v.fType, eVK_Undefined);
    }
}

TEST(HostVariableFaults, ClearingACopyOfAClearedArrayIsAFault) {
    size_t faults = ledger().faults().size();
    PA_Variable v = createVariable(eVK_ArrayLongint);
    // The copy shares the data handle. Clearing v marks only v as undefined, so the copy still
    // looks like a live array and its clearing reaches a handle already released.
    PA_Variable copy = v;
    clearVariable(&v);
    clearVariable(&copy);
    EXPECT_GE(ledger().faults().size(), faults + 1);
}

}  // namespace
