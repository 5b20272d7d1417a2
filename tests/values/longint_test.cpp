/*
 * Checks how C_LONGINT copies a 32-bit value from and to a host call's parameters, counted from 1
 * in the order they were added, and into a wider result cell.
 */
#include "C_LONGINT.h"

#include "fixtures/ValuesTest.h"

using pwhost::Call;

using LongintTest = ValuesTest;

TEST_F(LongintTest, ReadsAndWritesTheParameterItIsGiven) {
    Call call;
    call.addLongint(11);
    call.addLongint(22);
    int third = call.addLongint(-1);

    C_LONGINT value;
    value.fromParamAtIndex(call.parameters(), 1);
    EXPECT_EQ(value.getIntValue(), 11);
    value.fromParamAtIndex(call.parameters(), third);
    EXPECT_EQ(value.getIntValue(), -1);

    value.setIntValue(-1);
    value.toParamAtIndex(call.parameters(), 2);
    EXPECT_EQ(call.param(2).cell.longint, -1);
    EXPECT_EQ(call.longint(1), 11);
}

TEST_F(LongintTest, IndexZeroReadsAndWritesNothing) {
    Call call;
    call.addLongint(5);
    C_LONGINT value;
    value.fromParamAtIndex(call.parameters(), 0);
    EXPECT_EQ(value.getIntValue(), 0);
    // A value other than 0 is held now, so a read at index 0 that reset it would show.
    value.setIntValue(9);
    value.fromParamAtIndex(call.parameters(), 0);
    value.toParamAtIndex(call.parameters(), 0);
    EXPECT_EQ(value.getIntValue(), 9);
    EXPECT_EQ(call.longint(1), 5);
}

TEST_F(LongintTest, SetReturnFillsOnlyTheLowHalfOfTheCell) {
    struct Case {
        PA_ResultCell before;
        int32_t value;
        PA_ResultCell after;
    };
    // The first case shows that -1 is not sign-extended into the upper 32 bits, the second that
    // bits already there are kept, not cleared.
    for (const Case& c : {Case{0, -1, 0x00000000FFFFFFFFull}, Case{0xAAAAAAAA55555555ull, 7, 0xAAAAAAAA00000007ull}}) {
        PA_ResultCell cell = c.before;
        C_LONGINT value;
        value.setIntValue(c.value);
        value.setReturn(&cell);
        EXPECT_EQ(cell, c.after) << c.value;
    }
}
