// The numeric, boolean, date and time arrays against the host's arrays.
#include <cstring>

#include "ARRAY_BOOLEAN.h"
#include "ARRAY_DATE.h"
#include "ARRAY_INTEGER.h"
#include "ARRAY_LONGINT.h"
#include "ARRAY_REAL.h"
#include "ARRAY_TIME.h"
#include "fixtures/ValuesTest.h"

namespace {

using pwtest::HostVariable;

// Moves values between six array wrappers and host variables in both directions, and checks them
// through the wrapper's getters and in the host's own memory. Named supplies a numeric wrapper's
// accessors and test values, and Traits puts one append, has and hostHas over all six, so that a
// typed test has a single body. paramsOf presents a variable as a parameter list of one entry,
// which toParamAtIndex and fromParamAtIndex address as index 1. Entry k of a wrapper is element k
// of the host array, whose count leaves out element 0.
PA_ParameterArray paramsOf(void*& entry, HostVariable& v) {
    // The returned list is the address of entry itself, so entry has to be the caller's variable
    // and live through the call that uses the list.
    entry = &v.var;
    return &entry;
}

// Each numeric kind's names for its accessors, and for entry k a
// value of the kind's own that a test can append and then look for.
template <typename W>
struct Named;

template <>
struct Named<ARRAY_INTEGER> {
    // The values are never 0 for the entries used, so an element that is missing and reads as 0
    // can't pass for a match. From k = 1 on they also need more than one byte: -301, -601.
    static int16_t value(int k) { return static_cast<int16_t>(-300 * k - 1); }
    static constexpr auto append = &ARRAY_INTEGER::appendIntValue;
    static constexpr auto set = &ARRAY_INTEGER::setShortValueAtIndex;
    static constexpr auto get = &ARRAY_INTEGER::getShortValueAtIndex;
};

template <>
struct Named<ARRAY_LONGINT> {
    static int32_t value(int k) { return -100000 * k - 7; }
    static constexpr auto append = &ARRAY_LONGINT::appendIntValue;
    static constexpr auto set = &ARRAY_LONGINT::setIntValueAtIndex;
    static constexpr auto get = &ARRAY_LONGINT::getIntValueAtIndex;
};

template <>
struct Named<ARRAY_REAL> {
    // Multiples of a quarter are exact in binary, so comparing with == is sound here.
    static double value(int k) { return -1.5 * k - 0.25; }
    static constexpr auto append = &ARRAY_REAL::appendDoubleValue;
    static constexpr auto set = &ARRAY_REAL::setDoubleValueAtIndex;
    static constexpr auto get = &ARRAY_REAL::getDoubleValueAtIndex;
};

template <>
struct Named<ARRAY_TIME> {
    static int32_t value(int k) { return 90000 * k + 59; }
    static constexpr auto append = &ARRAY_TIME::appendTimeValue;
    static constexpr auto set = &ARRAY_TIME::setTimeValueAtIndex;
    static constexpr auto get = &ARRAY_TIME::getTimeValueAtIndex;
};

// Per wrapper: its kind, and for entry k how to append the test's value,
// find it in the wrapper and find it in the host's array.
template <typename W>
struct Traits;

// Matches the four numeric wrappers, which are instances of NumericArray; E is the element type
// read from the host's block and K the kind expected in fType.
template <typename E, uint8_t K>
struct Traits<NumericArray<E, K>> {
    using W = NumericArray<E, K>;
    using N = Named<W>;
    static constexpr uint8_t kind = K;
    static void append(W& w, int k) { (w.*N::append)(N::value(k)); }
    static bool has(const W& w, int k) { return (w.*N::get)(k) == N::value(k); }
    static bool hostHas(const HostVariable& v, int k) { return v.element<E>(k) == N::value(k); }
};

template <>
struct Traits<ARRAY_BOOLEAN> {
    static constexpr uint8_t kind = eVK_ArrayBoolean;
    // Gives true, false, true, true, false, true and so on. The period of 3 doesn't line up with
    // the 8 bits of a byte, so a slip by a whole byte shows.
    static bool value(int k) { return k % 3 != 1; }
    static void append(ARRAY_BOOLEAN& w, int k) { w.appendBooleanValue(value(k)); }
    static bool has(const ARRAY_BOOLEAN& w, int k) { return w.getBooleanValueAtIndex(k) == value(k); }
    static bool hostHas(const HostVariable& v, int k) { return pwhost::booleanAt(v.var, k) == value(k); }
};

template <>
struct Traits<ARRAY_DATE> {
    static constexpr uint8_t kind = eVK_ArrayDate;
    static void append(ARRAY_DATE& w, int k) {
        // With 20 entries the month reaches 20 and the day 39, so the round trip holds only while
        // the fields are carried over without a calendar check.
        w.appendYearMonthDay(static_cast<uint16_t>(1990 + k), static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 20));
    }
    static bool has(const ARRAY_DATE& w, int k) {
        // The getter leaves its out-values alone past the end; starting from 0 makes such a miss
        // fail the comparison with 1990 + k.
        uint16_t y = 0, m = 0, d = 0;
        w.getYearMonthDayAtIndex(&y, &m, &d, k);
        return y == 1990 + k && m == k + 1 && d == k + 20;
    }
    static bool hostHas(const HostVariable& v, int k) {
        PA_Date date = v.element<PA_Date>(k);
        return date.fYear == 1990 + k && date.fMonth == k + 1 && date.fDay == k + 20;
    }
};

template <typename W>
class ArrayTest : public ValuesTest {};

using Wrappers = ::testing::Types<ARRAY_INTEGER, ARRAY_LONGINT, ARRAY_REAL, ARRAY_TIME, ARRAY_BOOLEAN, ARRAY_DATE>;
TYPED_TEST_SUITE(ArrayTest, Wrappers);

TYPED_TEST(ArrayTest, WritesBackIntoAnUndefinedVariableAsAnArrayOfItsKind) {
    using T = Traits<TypeParam>;
    TypeParam w;
    for (int k = 0; k < 3; ++k) T::append(w, k);
    HostVariable v(eVK_Undefined);
    // A leftover value, to show that the write sets the filler to 0 as well as the type.
    v.var.fFiller = 9;
    void* entry;
    w.toParamAtIndex(paramsOf(entry, v), 1);
    EXPECT_EQ(v.var.fType, T::kind);
    EXPECT_EQ(v.var.fFiller, 0);
    EXPECT_EQ(v.count(), 2);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(T::hostHas(v, k)) << k;
}

TYPED_TEST(ArrayTest, RoundTripsThroughTheHostElementZeroIncluded) {
    using T = Traits<TypeParam>;
    HostVariable v(T::kind);
    pwhost::resizeArray(&v.var, 12);  // shrinks to what is written
    void* entry;
    // The same variable is reused, so its count goes from 12 down to 0, then up to 4 and 19: both
    // shrinking and growing are covered.
    for (int n : {1, 5, 20}) {
        TypeParam out, in;
        for (int k = 0; k < n; ++k) T::append(out, k);
        out.toParamAtIndex(paramsOf(entry, v), 1);
        ASSERT_EQ(v.count(), n - 1);
        in.fromParamAtIndex(paramsOf(entry, v), 1);
        ASSERT_EQ(in.getSize(), static_cast<uint32_t>(n));
        for (int k = 0; k < n; ++k) EXPECT_TRUE(T::has(in, k)) << n << " " << k;
    }
    // An empty list leaves count 0 and element 0 as it was.
    TypeParam empty;
    empty.toParamAtIndex(paramsOf(entry, v), 1);
    EXPECT_EQ(v.count(), 0);
    // Element 0 still holds the first value of the 20-entry round, since an empty wrapper has
    // nothing to put there.
    EXPECT_TRUE(T::hostHas(v, 0));
}

TYPED_TEST(ArrayTest, AnotherKindReadsEmptyAndIsNotWritten) {
    using T = Traits<TypeParam>;
    HostVariable texts(std::vector<std::string>{"", "CN"});
    TypeParam w;
    for (int k = 0; k < 3; ++k) T::append(w, k);
    void* entry;
    w.fromParamAtIndex(paramsOf(entry, texts), 0);  // index 0: nothing read
    EXPECT_EQ(w.getSize(), 3u);
    w.toParamAtIndex(paramsOf(entry, texts), 1);
    EXPECT_EQ(texts.var.fType, eVK_ArrayUnicode);
    EXPECT_EQ(texts.texts(), (std::vector<std::string>{"", "CN"}));
    // A variable of the wrong kind empties the wrapper, unlike index 0 above, which left its three
    // entries in place.
    w.fromParamAtIndex(paramsOf(entry, texts), 1);
    EXPECT_EQ(w.getSize(), 0u);
}

template <typename W>
class NumericArrayTest : public ValuesTest {};

using NumericWrappers = ::testing::Types<ARRAY_INTEGER, ARRAY_LONGINT, ARRAY_REAL, ARRAY_TIME>;
TYPED_TEST_SUITE(NumericArrayTest, NumericWrappers);

// Past the end a replace changes nothing and a read gives 0; setSize drops
// from the end and adds zeros.
TYPED_TEST(NumericArrayTest, ReplacesAndReadsOnlyBelowTheSize) {
    using N = Named<TypeParam>;
    using E = decltype(N::value(0));
    TypeParam w;
    for (int k = 0; k < 4; ++k) (w.*N::append)(N::value(k));
    (w.*N::set)(N::value(9), 1);
    EXPECT_EQ((w.*N::get)(1), N::value(9));
    (w.*N::set)(N::value(8), 4);
    EXPECT_EQ(w.getSize(), 4u);
    EXPECT_EQ((w.*N::get)(4), E{});
    // Shrinking and growing again must not bring back the old entries 2 and 3, so both are
    // expected to be zero below.
    w.setSize(2);
    w.setSize(4);
    EXPECT_EQ((w.*N::get)(0), N::value(0));
    EXPECT_EQ((w.*N::get)(1), N::value(9));
    EXPECT_EQ((w.*N::get)(2), E{});
    EXPECT_EQ((w.*N::get)(3), E{});
}

class ArrayCasesTest : public ValuesTest {};

TEST_F(ArrayCasesTest, LongintArrayReadsElementZeroFirst) {
    HostVariable v(eVK_ArrayLongint);
    // A count of 3 makes room for four values, elements 0 to 3.
    pwhost::resizeArray(&v.var, 3);
    int32_t values[] = {7, 10, 20, 30};
    for (int32_t i = 0; i < 4; ++i) pwhost::setLongintInArray(v.var, i, values[i]);
    ARRAY_LONGINT w;
    void* entry;
    w.fromParamAtIndex(paramsOf(entry, v), 1);
    ASSERT_EQ(w.getSize(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(w.getIntValueAtIndex(i), values[i]);
}

TEST_F(ArrayCasesTest, RealArrayIsNoLongintArray) {
    HostVariable v(eVK_ArrayReal);
    // Element 0 can be set without a resize, as it exists even at count 0.
    pwhost::setRealInArray(v.var, 0, 2.5);
    ARRAY_LONGINT w;
    w.appendIntValue(1);
    void* entry;
    w.toParamAtIndex(paramsOf(entry, v), 1);
    EXPECT_EQ(v.var.fType, eVK_ArrayReal);
    EXPECT_EQ(v.element<double>(0), 2.5);
    w.fromParamAtIndex(paramsOf(entry, v), 1);
    EXPECT_EQ(w.getSize(), 0u);
}

// Eight elements to a byte, lowest bit first: 5 is true, false, true.
TEST_F(ArrayCasesTest, BooleansArePackedBits) {
    HostVariable v(eVK_ArrayBoolean);
    pwhost::resizeArray(&v.var, 2);
    (*v.var.uValue.fArray.fData)[0] = 5;
    ARRAY_BOOLEAN w;
    void* entry;
    w.fromParamAtIndex(paramsOf(entry, v), 1);
    // Count 2 plus element 0 makes three entries, taken from bits 0 to 2; index 3 is past the end
    // and reads false.
    ASSERT_EQ(w.getSize(), 3u);
    EXPECT_TRUE(w.getBooleanValueAtIndex(0));
    EXPECT_FALSE(w.getBooleanValueAtIndex(1));
    EXPECT_TRUE(w.getBooleanValueAtIndex(2));
    EXPECT_FALSE(w.getBooleanValueAtIndex(3));

    ARRAY_BOOLEAN bits;
    for (bool b : {false, true, true, false, false, false, false, true, true, false}) bits.appendBooleanValue(b);
    bits.toParamAtIndex(paramsOf(entry, v), 1);
    ASSERT_EQ(v.count(), 9);
    const auto* block = reinterpret_cast<const uint8_t*>(*v.var.uValue.fArray.fData);
    // Entries 1, 2 and 7 are true: 2 + 4 + 128 = 0x86. Entries 8 and 9 land in the next byte,
    // whose other six bits belong to no element and are masked out.
    EXPECT_EQ(block[0], 0x86);
    EXPECT_EQ(block[1] & 0x03, 0x01);
}

// The wrapper keeps year, month, day; the host's record is day, month, year.
TEST_F(ArrayCasesTest, DatesMoveFieldByName) {
    HostVariable v(eVK_ArrayDate);
    pwhost::setDateInArray(v.var, 0, 31, 12, 1999);
    ARRAY_DATE w;
    void* entry;
    w.fromParamAtIndex(paramsOf(entry, v), 1);
    uint16_t y = 1, m = 2, d = 3;
    w.getYearMonthDayAtIndex(&y, &m, &d, 0);
    EXPECT_EQ(y, 1999);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
    w.getYearMonthDayAtIndex(&y, &m, &d, 1);  // past the end: out-values stay
    EXPECT_EQ(y, 1999);

    w.setYearMonthDayAtIndex(2024, 2, 29, 0);
    w.toParamAtIndex(paramsOf(entry, v), 1);
    // Reads the record as three plain 16-bit numbers, so the order in memory is checked without
    // relying on the field names of PA_Date. The three values differ, so a swap shows.
    int16_t raw[3];
    std::memcpy(raw, *v.var.uValue.fArray.fData, sizeof raw);
    EXPECT_EQ(raw[0], 29);
    EXPECT_EQ(raw[1], 2);
    EXPECT_EQ(raw[2], 2024);
}

// A negative count or a missing block reads as no elements, never outside the block.
TEST_F(ArrayCasesTest, UntrustworthyRecordsReadEmpty) {
    HostVariable v(eVK_ArrayTime);
    pwhost::resizeArray(&v.var, 1);
    void* entry;
    ARRAY_TIME w;
    v.var.uValue.fArray.fNbElements = -1;
    w.fromParamAtIndex(paramsOf(entry, v), 1);
    EXPECT_EQ(w.getSize(), 0u);
    v.var.uValue.fArray.fNbElements = 1000;  // more than the block holds
    w.fromParamAtIndex(paramsOf(entry, v), 1);
    // The block holds element 0 and one more, so the size of the block decides and not the claimed
    // 1000.
    EXPECT_EQ(w.getSize(), 2u);
    // A valid count again, so that the missing block alone accounts for the empty result.
    v.var.uValue.fArray.fNbElements = 1;
    PA_Handle data = v.var.uValue.fArray.fData;
    v.var.uValue.fArray.fData = nullptr;
    w.fromParamAtIndex(paramsOf(entry, v), 1);
    EXPECT_EQ(w.getSize(), 0u);
    // The variable's destructor clears it through this record, so the block must be back in place
    // to be freed. The checks before this are EXPECTs, which don't leave the test early.
    v.var.uValue.fArray.fData = data;
}

}  // namespace
