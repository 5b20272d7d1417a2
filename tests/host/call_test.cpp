// The call front without a plug-in: parameters in host storage, read back,
// checked against a declaration, and all given back when the call goes.
#include "fixtures/HostTest.h"

using namespace pwhost;

namespace {

// Deriving from HostTest puts these tests on the balancing fixture, so a handle or text that a
// call failed to give back counts against the test that made it.
class HostCall : public pwtest::HostTest {};

// The add functions number parameters from 1, as the readers do, while the array from parameters()
// is indexed from 0: the text numbered 2 is params[1].
TEST_F(HostCall, ParametersAreHostStorageInOrder) {
    Call call;
    EXPECT_EQ(call.addLongint(-1), 1);
    EXPECT_EQ(call.addText("h\xC3\xA9"), 2);
    // The first string is element zero and is not counted, so three strings give fNbElements 2,
    // with "CN" and "O" as elements 1 and 2.
    EXPECT_EQ(call.addTextArray(std::vector<std::string>{"", "CN", "O"}), 3);
    EXPECT_EQ(call.addBlob("abc"), 4);
    EXPECT_EQ(call.addNullBlob(), 5);
    EXPECT_EQ(call.addUndefined(), 6);

    PA_ParameterArray params = call.parameters();
    // What a slot points at depends on the kind: a number or text directly, a PA_Variable for
    // arrays and undefined values, and for a BLOB a cell that holds the handle, so a command can
    // swap the handle.
    EXPECT_EQ(*static_cast<int32_t*>(params[0]), -1);
    auto* text = static_cast<PA_Unistring*>(params[1]);
    // The two UTF-8 bytes C3 A9 become the single UTF-16 unit 00E9, and call.text(2) turns it
    // back.
    EXPECT_EQ(textUnits(*text), u"h\u00E9");
    EXPECT_TRUE(ledger().isLive(Resource::Text, text->fString));
    auto* array = static_cast<PA_Variable*>(params[2]);
    EXPECT_EQ(array->fType, eVK_ArrayUnicode);
    EXPECT_EQ(array->uValue.fArray.fNbElements, 2);
    PA_Handle blob = *static_cast<PA_Handle*>(params[3]);
    EXPECT_EQ(handleBytes(blob), pwtest::bytes("abc"));
    // A null BLOB still has its cell; only the handle in it is null. blob(5) reports that as
    // nullopt, which keeps it distinct from a BLOB of zero bytes.
    EXPECT_EQ(*static_cast<PA_Handle*>(params[4]), nullptr);
    EXPECT_EQ(static_cast<PA_Variable*>(params[5])->fType, eVK_Undefined);

    EXPECT_EQ(call.longint(1), -1);
    EXPECT_EQ(call.text(2), "h\xC3\xA9");
    EXPECT_EQ(call.textArray(3), (std::vector<std::string>{"", "CN", "O"}));
    EXPECT_EQ(call.blob(4), pwtest::bytes("abc"));
    EXPECT_EQ(call.blob(5), std::nullopt);
    EXPECT_EQ(call.variableKind(6), eVK_Undefined);
}

TEST_F(HostCall, TextKeepsZeroUnitsAndAnEmptyArrayStillHasElementZero) {
    Call call;
    // The length 3 is needed, because a view made from the pointer alone would end at the zero
    // unit and hold just "a".
    call.addText(std::u16string_view(u"a\0b", 3));
    call.addTextArray(std::vector<std::string>{});
    EXPECT_EQ(call.textUtf16(1), std::u16string(u"a\0b", 3));
    EXPECT_EQ(call.textArray(2), std::vector<std::string>{""});
}

TEST_F(HostCall, TeardownGivesBackWhatTheCommandLeftInTheParameters) {
    // What a command does to its parameters: replaces a text, a BLOB handle,
    // and turns an undefined variable into a text array.
    Call call;
    call.addText("in");
    call.addBlob("old");
    call.addUndefined();
    call.expectResult(Kind::Blob);
    PA_ParameterArray params = call.parameters();
    setUnistring(static_cast<PA_Unistring*>(params[0]), u"out");
    auto* cell = static_cast<PA_Handle*>(params[1]);
    // The cell is about to be overwritten, so the old handle is disposed first; otherwise it would
    // stay live with nothing pointing at it. The new handle is then the call's to give back.
    disposeHandle(*cell);
    *cell = newHandle(pwtest::bytes("new"));
    auto* v = static_cast<PA_Variable*>(params[2]);
    *v = createVariable(eVK_ArrayUnicode);
    // Size 1 means elements 0 and 1, hence the two empty strings read back below.
    resizeArray(v, 1);
    // For a BLOB the result cell carries the handle itself, cast to an integer; for a text it
    // carries the address of a PA_Unistring.
    call.resultCell() = reinterpret_cast<PA_ResultCell>(newHandle(pwtest::bytes("r")));

    EXPECT_EQ(call.text(1), "out");
    EXPECT_EQ(call.blob(2), pwtest::bytes("new"));
    EXPECT_EQ(call.textArray(3), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(call.resultBlob(), pwtest::bytes("r"));
}

TEST_F(HostCall, TextResultCellPointsAtTheCallsOwnText) {
    Call call;
    call.expectResult(Kind::Text);
    auto* result = reinterpret_cast<PA_Unistring*>(call.resultCell());
    setUnistring(result, u"answer");
    EXPECT_EQ(call.resultText(), "answer");
    call.resultCell() = 0;  // the text stays the call's to dispose
}

TEST_F(HostCall, ResultLongintIsTheCellsLowHalf) {
    Call call;
    // The low 32 bits, FFFFFFFF, read as a signed longint give -1; the high half, 12345678, is
    // ignored.
    call.resultCell() = 0x12345678FFFFFFFFull;
    EXPECT_EQ(call.resultLongint(), -1);
}

TEST_F(HostCall, ReadingTheWrongKindOrNumberThrows) {
    Call call;
    call.addLongint(1);
    call.addTextArray(std::vector<std::string>{""});
    EXPECT_THROW(call.text(1), CallError);
    // With two parameters added, valid numbers are 1 and 2, so both 0 and 3 are out of range.
    EXPECT_THROW(call.longint(0), CallError);
    EXPECT_THROW(call.longint(3), CallError);
    EXPECT_THROW(call.blob(2), CallError);
    EXPECT_THROW(call.variableKind(1), CallError);
    // No expectResult came first, so there is no text result to read.
    EXPECT_THROW(call.resultText(), CallError);
}

// The kinds come from the declared syntax: an array of any kind, or a
// variable not yet defined, for Y.
TEST_F(HostCall, MismatchNamesTheFirstParameterThatDiffers) {
    Manifest m = Manifest::parse(R"j({"commands": [{"syntax": "CMD(&L;&Y;&T)"}]})j");
    const CommandDecl& cmd = *m.find("CMD");
    struct Case {
        // The lambdas capture nothing, which lets them convert to a plain function pointer.
        void (*build)(Call&);
        const char* says;  // empty: matches
    } cases[] = {
        {[](Call& c) { c.addLongint(1), c.addTextArray(std::vector<std::string>{""}), c.addText(""); }, ""},
        {[](Call& c) { c.addLongint(1), c.addUndefined(), c.addText(""); }, ""},
        {[](Call& c) { c.addLongint(1), c.add(Kind::LongintArray), c.addText(""); }, ""},
        {[](Call& c) { c.addText("1"), c.addTextArray(std::vector<std::string>{""}), c.addText(""); },
         "parameter 1 is declared longint but text was given"},
        {[](Call& c) { c.addLongint(1), c.addText("not an array"), c.addText(""); },
         "parameter 2 is declared array but text was given"},
        {[](Call& c) { c.addLongint(1), c.addUndefined(), c.addUndefined(); },
         "parameter 3 is declared text but undefined was given"},
        {[](Call& c) { c.addLongint(1); }, "declared with 3 parameters, called with 1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.says);
        Call call;
        c.build(call);
        // An empty answer means the call fits. A single longint agrees with parameter 1, yet the
        // answer is about the count, 1 against 3.
        EXPECT_EQ(call.mismatch(cmd), c.says);
    }
}

TEST_F(HostCall, AddGivesZeroedStorageOfAnyKind) {
    Call call;
    Param& r = call.add(Kind::Real);
    // add returns the stored parameter, not a copy, so 2.5 written here is what parameters()[0]
    // points at later.
    r.cell.real = 2.5;
    Param& a = call.add(Kind::LongintArray);
    EXPECT_EQ(a.cell.variable.fType, eVK_ArrayLongint);
    Param& t = call.add(Kind::Text);
    EXPECT_EQ(textUnits(t.cell.text), u"");
    EXPECT_EQ(*static_cast<double*>(call.parameters()[0]), 2.5);
}

}  // namespace
