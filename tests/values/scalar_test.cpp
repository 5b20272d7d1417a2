// C_INTEGER, C_REAL, C_DATE and C_TIME: host storage, result cells, time
// splitting and the two date orders.
#include <cstring>

#include "C_DATE.h"
#include "C_INTEGER.h"
#include "C_REAL.h"
#include "C_TIME.h"
#include "fixtures/ValuesTest.h"

namespace {

class ScalarTest : public ValuesTest {};

// Each wrapper starts with a value that its host variable does not hold, so a stray read shows in
// the getters and a stray write in the host's variables. Parameter numbers start at 1; taking 0
// for a slot would reach params[-1].
TEST_F(ScalarTest, IndexZeroReadsAndWritesNothing) {
    int16_t integer = 5;
    double real = 2.5;
    PA_Date date{1, 2, 3};
    int32_t time = 7;
    void* params[] = {&integer, &real, &date, &time};
    C_INTEGER i;
    C_REAL r;
    C_DATE d;
    C_TIME t;
    i.setShortValue(-1);
    r.setDoubleValue(-1);
    d.setYearMonthDay(9, 9, 9);
    t.setSeconds(9);
    i.fromParamAtIndex(params, 0);
    r.fromParamAtIndex(params, 0);
    d.fromParamAtIndex(params, 0);
    t.fromParamAtIndex(params, 0);
    EXPECT_EQ(i.getShortValue(), -1);
    EXPECT_EQ(r.getDoubleValue(), -1);
    EXPECT_EQ(d.getYear(), 9);
    EXPECT_EQ(t.getSeconds(), 9u);
    i.toParamAtIndex(params, 0);
    r.toParamAtIndex(params, 0);
    d.toParamAtIndex(params, 0);
    t.toParamAtIndex(params, 0);
    EXPECT_EQ(integer, 5);
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(date.fDay, 1);
    EXPECT_EQ(time, 7);
}

// The unused first slot catches an index that is off by one: number 2 has to reach params[1] and
// number 4 params[3].
TEST_F(ScalarTest, ValuesComeFromAndGoToTheirParameter) {
    int16_t unused = 0, integer = -2;
    double real = -0.5;
    int32_t time = 90000;
    void* params[] = {&unused, &integer, &real, &time};
    C_INTEGER i;
    C_REAL r;
    C_TIME t;
    i.fromParamAtIndex(params, 2);
    r.fromParamAtIndex(params, 3);
    t.fromParamAtIndex(params, 4);
    EXPECT_EQ(i.getShortValue(), -2);
    EXPECT_EQ(r.getDoubleValue(), -0.5);
    EXPECT_EQ(t.getSeconds(), 90000u);
    i.setShortValue(32767);
    r.setDoubleValue(1e300);
    // The wrapper's seconds are unsigned and the host's are signed; the 32 bits pass unchanged, so
    // 0xFFFFFFFF arrives as -1.
    t.setSeconds(0xFFFFFFFF);
    i.toParamAtIndex(params, 2);
    r.toParamAtIndex(params, 3);
    t.toParamAtIndex(params, 4);
    EXPECT_EQ(unused, 0);
    EXPECT_EQ(integer, 32767);
    EXPECT_EQ(real, 1e300);
    EXPECT_EQ(time, -1);
}

TEST_F(ScalarTest, ResultCellsTakeTheirKindsForm) {
    C_INTEGER i;
    i.setShortValue(-2);
    PA_ResultCell cell = 0;
    i.setReturn(&cell);
    EXPECT_EQ(cell, 0xFFFEu);  // not sign-extended
    // Only the low 16 bits belong to the integer: 0x7788 becomes 0xFFFE and the upper 48 bits
    // stay.
    cell = 0x1122334455667788u;
    i.setReturn(&cell);
    EXPECT_EQ(cell, 0x112233445566FFFEu);

    C_TIME t;
    t.setSeconds(90000);
    // A time fills the low 32 bits, and the pattern above them has to survive.
    cell = 0xAAAAAAAA00000000u;
    t.setReturn(&cell);
    EXPECT_EQ(cell, 0xAAAAAAAA00000000u + 90000);

    // Real and date: the cell holds the address of the host's result.
    double real = 0;
    C_REAL r;
    r.setDoubleValue(-3.25);
    cell = reinterpret_cast<PA_ResultCell>(&real);
    // setReturn has to write through this address and leave the cell itself alone.
    const PA_ResultCell address = cell;
    r.setReturn(&cell);
    EXPECT_EQ(real, -3.25);
    EXPECT_EQ(cell, address);

    PA_Date date{9, 9, 9};
    // A date that was not set writes zeros over the 9s instead of skipping the write.
    C_DATE fresh;
    cell = reinterpret_cast<PA_ResultCell>(&date);
    fresh.setReturn(&cell);
    EXPECT_EQ(date.fDay, 0);
    EXPECT_EQ(date.fMonth, 0);
    EXPECT_EQ(date.fYear, 0);
}

// The wrapper keeps year, month, day; the host's record is day, month, year.
TEST_F(ScalarTest, DateFieldsMoveByName) {
    PA_Date host{31, 12, 2024};
    void* params[] = {&host};
    C_DATE d;
    d.fromParamAtIndex(params, 1);
    EXPECT_EQ(d.getYear(), 2024);
    EXPECT_EQ(d.getMonth(), 12);
    EXPECT_EQ(d.getDay(), 31);
    uint16_t y = 0, m = 0, day = 0;
    d.getYearMonthDay(&y, &m, &day);
    EXPECT_EQ(y * 10000 + m * 100 + day, 20241231);

    PA_Date back{0, 0, 0}, result{0, 0, 0};
    void* out[] = {&back};
    d.toParamAtIndex(out, 1);
    PA_ResultCell cell = reinterpret_cast<PA_ResultCell>(&result);
    d.setReturn(&cell);
    // The raw copy checks the order in memory, which the field names alone would not show: three
    // 16-bit values, day first.
    for (const PA_Date& written : {back, result}) {
        int16_t raw[3];
        std::memcpy(raw, &written, sizeof raw);
        EXPECT_EQ(raw[0], 31);
        EXPECT_EQ(raw[1], 12);
        EXPECT_EQ(raw[2], 2024);
    }
    // Nothing is validated.
    d.setYearMonthDay(0, 13, 0);
    d.toParamAtIndex(out, 1);
    EXPECT_EQ(back.fMonth, 13);
}

TEST_F(ScalarTest, TimeSplitsAndJoinsInUnsignedArithmetic) {
    // Hours are cut to 8 bits while minutes and seconds stay exact. 921661 is 256 h 1 min 1 s, and
    // 256 becomes 0. 0xFFFFFFFF is 1193046 h 28 min 15 s, and 1193046 modulo 256 is 86; signed
    // arithmetic would split -1 instead.
    struct Split {
        uint32_t seconds;
        uint8_t hour, minute, second;
    } splits[] = {
        {3661, 1, 1, 1}, {86399, 23, 59, 59}, {90000, 25, 0, 0}, {921661, 0, 1, 1}, {0xFFFFFFFF, 86, 28, 15},
    };
    for (const Split& s : splits) {
        C_TIME t;
        t.setSeconds(s.seconds);
        uint8_t h = 99, m = 99, sec = 99;
        t.getHourMinuteSecond(&h, &m, &sec);
        EXPECT_EQ(h, s.hour) << s.seconds;
        EXPECT_EQ(m, s.minute) << s.seconds;
        EXPECT_EQ(sec, s.second) << s.seconds;
    }
    // Joining has no range check: 75 minutes give 4500, and three 255s give 918000 + 15300 + 255 =
    // 933555, which 8- or 16-bit arithmetic would lose.
    struct Join {
        uint8_t hour, minute, second;
        uint32_t seconds;
    } joins[] = {{1, 1, 1, 3661}, {0, 75, 0, 4500}, {255, 255, 255, 933555}};
    for (const Join& j : joins) {
        C_TIME t;
        t.setHourMinuteSecond(j.hour, j.minute, j.second);
        EXPECT_EQ(t.getSeconds(), j.seconds);
    }
}

}  // namespace
