// C_POINTER against the host's variables, tables and fields, interpreted and
// compiled.
#include <cstring>
#include <string>

#include "C_POINTER.h"
#include "variables/Pointers.h"
#include "fixtures/ValuesTest.h"

namespace {

PA_Variable longintVariable(int32_t value) {
    PA_Variable v = pwhost::createVariable(eVK_Longint);
    v.uValue.fLongint = value;
    return v;
}

PA_Variable textVariable(std::u16string_view units) {
    PA_Variable v = pwhost::createVariable(eVK_Unistring);
    std::u16string zeroTerminated(units);
    pwhost::setVariableText(&v, zeroTerminated.c_str());
    return v;
}

// A pointer parameter in the host's current mode, released when it goes.
class PointerParam {
public:
    // Picks the form of the parameter once, at construction: compiled, the entry points to a
    // variable holding the pointer; interpreted, to the pointer record itself. The host's mode
    // must therefore be set before the object is built.
    explicit PointerParam(const PointerBlock& pointer) : block_(pointer) {
        // The destructor clears this variable in both modes, so it has to be a valid blank record
        // even when interpreted mode never fills it.
        std::memset(&variable_, 0, sizeof variable_);
        if (pwhost::isCompiled()) variable_ = pwhost::newPointerVariable(pointer);
        entry_ = pwhost::isCompiled() ? static_cast<void*>(&variable_) : static_cast<void*>(&block_);
    }
    // A compiled-mode parameter that holds no pointer: a variable of another kind.
    PointerParam() : block_{} {
        std::memset(&variable_, 0, sizeof variable_);
        // A kind other than pointer is what makes the parameter one without a pointer.
        variable_.fType = eVK_Longint;
        entry_ = &variable_;
    }
    ~PointerParam() { pwhost::clearVariable(&variable_); }
    // The array has a single entry, so 1 is the highest index that may be read, and it is valid
    // only while this object lives.
    PA_ParameterArray params() { return &entry_; }

private:
    // A copy, because the tests pass temporaries and the interpreted entry needs a record that
    // lasts as long as the parameter.
    PointerBlock block_;
    PA_Variable variable_;
    // Points at a member of this same object, so a PointerParam has to stay where it was built.
    void* entry_;
};

class PointerTest : public ValuesTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ValuesTest::SetUp();
        pwhost::setCompiled(GetParam());
        pwhost::setVariable("vLong", longintVariable(-7));
        pwhost::setVariable("tName", textVariable(u"Zo\u00e9"));
        pwhost::setFieldKind(2, 3, eVK_Unistring);
    }
    void TearDown() override {
        pwhost::removeAllVariables();
        pwhost::setCompiled(false);
        ValuesTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, PointerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compiled" : "Interpreted"; });

TEST_P(PointerTest, KindsOfWhatThePointerDesignates) {
    EXPECT_EQ(PA_IsCompiled(1) != 0, GetParam());
    struct Case {
        const char* name;
        PointerBlock pointer;
        int32_t type, valueType;
    } cases[] = {
        {"longint variable", pwhost::pointerToVariable("vLong"), ePK_PointerToVariable, eVK_Longint},
        {"text variable", pwhost::pointerToVariable("tName"), ePK_PointerToVariable, eVK_Unistring},
        {"variable not defined", pwhost::pointerToVariable("vNone"), ePK_PointerToVariable, eVK_Undefined},
        {"table", pwhost::pointerToTable(2), ePK_PointerToTable, eVK_Undefined},
        {"field", pwhost::pointerToField(2, 3), ePK_PointerToField, eVK_Unistring},
        {"field not described", pwhost::pointerToField(4, 1), ePK_PointerToField, eVK_Undefined},
    };
    for (const Case& c : cases) {
        PointerParam param(c.pointer);
        C_POINTER p;
        p.fromParamAtIndex(param.params(), 1);
        EXPECT_EQ(p.getType(), c.type) << c.name;
        EXPECT_EQ(p.getValueType(), c.valueType) << c.name;
    }
}

TEST_P(PointerTest, FreshOrUnreadWrapperHasNoPointerAndTouchesNothing) {
    PointerParam param(pwhost::pointerToVariable("vLong"));
    C_POINTER p;
    // Index 0 reads no parameter, so the wrapper stays as constructed although a valid pointer is
    // at hand.
    p.fromParamAtIndex(param.params(), 0);
    EXPECT_EQ(p.getType(), -1);
    EXPECT_EQ(p.getValueType(), 5);
    PointerBlock block;
    // A non-zero pattern also reveals a stray write of zeros, and the loops below compare every
    // byte, padding included.
    std::memset(&block, 0xA5, sizeof block);
    PA_Variable variable;
    std::memset(&variable, 0xA5, sizeof variable);
    p.getPointerBlock(&block);
    p.getVariable(&variable);
    for (size_t i = 0; i < sizeof block; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&block)[i], 0xA5);
    for (size_t i = 0; i < sizeof variable; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&variable)[i], 0xA5);
}

TEST_P(PointerTest, VariableGivesItsRecordAndACopyOfItsValue) {
    PointerParam param(pwhost::pointerToVariable("tName"));
    C_POINTER p;
    p.fromParamAtIndex(param.params(), 1);

    PointerBlock block;
    std::memset(&block, 0, sizeof block);
    p.getPointerBlock(&block);
    EXPECT_EQ(block.fClass, ePC_Variable);
    EXPECT_STREQ(block.uValue.fVariable.fName, "tName");
    EXPECT_EQ(block.uValue.fVariable.fIndice, -1);

    PA_Variable value;
    std::memset(&value, 0, sizeof value);
    p.getVariable(&value);
    EXPECT_EQ(value.fType, eVK_Unistring);
    EXPECT_EQ(value.fFiller, 1);
    EXPECT_EQ(pwhost::textUnits(value.uValue.fString), u"Zo\u00e9");
    // The copy is the caller's: changing the host's variable leaves it alone.
    pwhost::setVariable("tName", textVariable(u"other"));
    EXPECT_EQ(pwhost::textUnits(value.uValue.fString), u"Zo\u00e9");
    pwhost::clearVariable(&value);
}

TEST_P(PointerTest, FieldGivesAFieldReferenceAndItsPartOfTheRecord) {
    PointerParam param(pwhost::pointerToField(2, 3));
    C_POINTER p;
    p.fromParamAtIndex(param.params(), 1);

    PA_Variable reference;
    std::memset(&reference, 0xA5, sizeof reference);
    p.getVariable(&reference);
    EXPECT_EQ(reference.fType, 3);
    EXPECT_EQ(reference.fFiller, 1);
    EXPECT_EQ(reference.uValue.fTableFieldDefinition.fFieldNumber, 3);
    EXPECT_EQ(reference.uValue.fTableFieldDefinition.fTableNumber, 2);
    EXPECT_EQ(reference.uValue.fTableFieldDefinition.fUnused1, 0);
    // The rest of the record is not written.
    const auto* tail = reinterpret_cast<const uint8_t*>(&reference.uValue.fTableFieldDefinition + 1);
    EXPECT_EQ(*tail, 0xA5);

    PointerBlock block;
    std::memset(&block, 0xA5, sizeof block);
    p.getPointerBlock(&block);
    EXPECT_EQ(block.fClass, ePC_TableField);
    EXPECT_EQ(block.uValue.fTableField.fTable, 2);
    EXPECT_EQ(block.uValue.fTableField.fField, 3);
    EXPECT_EQ(block.uValue.fTableField.fNbSubTables, 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&block)[sizeof block - 1], 0xA5);
}

TEST_P(PointerTest, TableLeavesBothDestinationsUntouched) {
    PointerParam param(pwhost::pointerToTable(2));
    C_POINTER p;
    p.fromParamAtIndex(param.params(), 1);
    EXPECT_EQ(p.getType(), ePK_PointerToTable);
    PointerBlock block;
    std::memset(&block, 0x5A, sizeof block);
    PA_Variable variable;
    std::memset(&variable, 0x5A, sizeof variable);
    p.getPointerBlock(&block);
    p.getVariable(&variable);
    EXPECT_EQ(block.fClass, 0x5A);
    EXPECT_EQ(variable.fType, 0x5A);
    EXPECT_EQ(variable.fFiller, 0x5A);
}

// Arrays come as copies of their own; a pointer to an element gives the
// element as a value of the element's kind.
TEST_P(PointerTest, ArraysAndElementsComeAsCopies) {
    PA_Variable numbers = pwhost::createVariable(eVK_ArrayLongint);
    pwhost::resizeArray(&numbers, 2);
    pwhost::setLongintInArray(numbers, 2, 42);
    pwhost::setVariable("aNumbers", numbers);
    PA_Variable texts = pwhost::createVariable(eVK_ArrayUnicode);
    pwhost::resizeArray(&texts, 1);
    PA_Unistring x = pwhost::newText(u"x");
    pwhost::setStringInArray(texts, 1, &x);
    pwhost::setVariable("aTexts", texts);

    struct Case {
        PointerBlock pointer;
        int32_t valueType;
    } cases[] = {
        {pwhost::pointerToVariable("aNumbers", 2), eVK_Longint},
        {pwhost::pointerToVariable("aNumbers", 3), eVK_Undefined},
        {pwhost::pointerToVariable("aTexts", 1), eVK_Unistring},
        {pwhost::pointerToVariable("aTexts"), eVK_ArrayUnicode},
    };
    PA_Variable got[4];
    for (size_t i = 0; i < 4; ++i) {
        PointerParam param(cases[i].pointer);
        C_POINTER p;
        p.fromParamAtIndex(param.params(), 1);
        EXPECT_EQ(p.getValueType(), cases[i].valueType) << i;
        std::memset(&got[i], 0, sizeof got[i]);
        p.getVariable(&got[i]);
        EXPECT_EQ(got[i].fType, cases[i].valueType) << i;
    }
    EXPECT_EQ(got[0].uValue.fLongint, 42);
    EXPECT_EQ(pwhost::textUnits(got[2].uValue.fString), u"x");
    EXPECT_EQ(got[3].uValue.fArray.fNbElements, 1);
    EXPECT_NE(got[3].uValue.fArray.fData, texts.uValue.fArray.fData);
    EXPECT_EQ(pwhost::textUnits(*static_cast<PA_Unistring*>(pwhost::elementAt(got[3], 1))), u"x");
    for (PA_Variable& v : got) pwhost::clearVariable(&v);
}

// Compiled, a parameter that is no pointer variable keeps the pointer read
// before, and the kinds are asked again; interpreted, every parameter is a record.
class PointerCompiledTest : public ValuesTest {
protected:
    // Runs even when an assertion ends the test early, so compiled mode, which the test body
    // switches on itself, does not leak into later tests.
    void TearDown() override {
        pwhost::removeAllVariables();
        pwhost::setCompiled(false);
        ValuesTest::TearDown();
    }
};

TEST_F(PointerCompiledTest, ParameterWithoutPointerKeepsTheOneReadBefore) {
    pwhost::setCompiled(true);
    pwhost::setVariable("v", longintVariable(1));

    C_POINTER fresh;
    PointerParam notAPointer;
    fresh.fromParamAtIndex(notAPointer.params(), 1);
    EXPECT_EQ(fresh.getType(), -1);
    EXPECT_EQ(fresh.getValueType(), 5);

    PA_Variable nullHandle;
    std::memset(&nullHandle, 0, sizeof nullHandle);
    nullHandle.fType = eVK_Pointer;
    void* entry = &nullHandle;
    fresh.fromParamAtIndex(&entry, 1);
    EXPECT_EQ(fresh.getType(), -1);

    C_POINTER held;
    PointerParam pointer(pwhost::pointerToVariable("v"));
    held.fromParamAtIndex(pointer.params(), 1);
    EXPECT_EQ(held.getValueType(), eVK_Longint);
    pwhost::setVariable("v", textVariable(u"now a text"));
    held.fromParamAtIndex(notAPointer.params(), 1);
    EXPECT_EQ(held.getType(), ePK_PointerToVariable);
    EXPECT_EQ(held.getValueType(), eVK_Unistring);
}

}  // namespace
