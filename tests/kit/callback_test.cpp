// The kit's side of the call, as the host sees it: for each PA_ function the
// plug-in uses, the selectors it sends, the members of the block it sets for
// them, the answer it takes back and the error code PA_GetLastError then
// reports. A recording callback stands in for the host: it keeps a copy of
// every block as it arrives and answers from a script. The members checked
// are those the host's published kit sets for its function of that name, so
// that the same test holds any kit folder the plug-in is built with to them.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "fixtures/ValuesTest.h"

namespace {

// Holds the block by value: the recorder writes the answer into the original afterwards, and the
// kit may do with it what it likes once the call returns.
struct Request {
    short selector;
    EngineBlock block;  // as it arrived
};

// Global, as is the script below, because the callback is a plain function that receives just the
// selector and the block. SetUp empties both for each test.
std::vector<Request> gRequests;
std::deque<std::function<void(EngineBlock&)>> gAnswers;

#if VERSIONWIN
// The same function with the calling convention for Windows; it has to match the type of gCall4D,
// to which it is assigned.
void __stdcall recorder(short selector, EngineBlock* block)
#else
void recorder(short selector, EngineBlock* block)
#endif
{
    // The copy is made before anything is written, so a test sees what was sent and not what was
    // answered. A request without a script succeeds with its other members untouched; a scripted
    // answer runs after the error code is reset and can set its own.
    gRequests.push_back({selector, *block});
    block->fError = eER_NoErr;
    if (!gAnswers.empty()) {
        // Runs the answer while it is still in the queue and removes it afterwards; removing it
        // first would destroy the function about to be called.
        gAnswers.front()(*block);
        gAnswers.pop_front();
    }
}

// The host's answer to the next request.
void answer(std::function<void(EngineBlock&)> f) { gAnswers.push_back(std::move(f)); }

// A failure code that scripts set as the host's and that PA_GetLastError must hand back unchanged.
constexpr short kAnError = 4005;

// Puts the recorder in the place of the host's callback for one test. A test queues its answers in
// the order of the requests it expects, makes the kit call, and then reads the requests back
// through only() or selectors().
class KitCalls : public ValuesTest {
protected:
    void SetUp() override {
        ValuesTest::SetUp();
        gRequests.clear();
        gAnswers.clear();
        // Saved after the base class has set up, so TearDown puts back whatever callback was in
        // place at that point.
        host_ = gCall4D;
        gCall4D = recorder;
    }
    void TearDown() override {
        // Restored before the base class tears down, so that its own calls, if it makes some, do
        // not land in the recorder. Answers left over mean that the kit sent fewer requests than
        // the test scripted.
        gCall4D = host_;
        EXPECT_TRUE(gAnswers.empty()) << gAnswers.size() << " answers not asked for";
        ValuesTest::TearDown();
    }
    // The one request the call made, of that selector.
    const EngineBlock& only(short selector) {
        // Checks the count and the selector, but does not stop the test; with no request at all it
        // returns an empty block so that the caller's reference stays valid. The reference points
        // into gRequests, so it must be used before the list is cleared or another request is
        // recorded.
        EXPECT_EQ(gRequests.size(), 1u);
        static EngineBlock none{};
        if (gRequests.empty()) return none;
        EXPECT_EQ(gRequests[0].selector, selector);
        return gRequests[0].block;
    }
    // The selectors in the order of arrival, for calls that take several requests, where only()
    // would fail.
    std::vector<short> selectors() const {
        std::vector<short> s;
        for (const Request& r : gRequests) s.push_back(r.selector);
        return s;
    }

private:
    Call4DProcPtr host_ = nullptr;
};

// A number in the shape of a handle, fit for comparing but with no memory behind it. Where the kit
// needs the contents, the script answers the lock with the address of a real buffer.
PA_Handle fakeHandle(uintptr_t n) { return reinterpret_cast<PA_Handle>(n); }

// An array variable of `kind` and `count` over elements the test holds;
// `block` is the master pointer its handle designates.
PA_Variable arrayOver(char kind, PA_long32 count, char*& block) {
    // The count leaves out element 0, so the memory behind block must hold count + 1 elements.
    // block is taken by reference because its address becomes the handle; the caller's pointer has
    // to outlive the array variable.
    PA_Variable array{};
    array.fType = kind;
    array.uValue.fArray.fNbElements = count;
    array.uValue.fArray.fData = &block;
    return array;
}

}  // namespace

// The operation numbers checked here come back in later tests: 1 new, 2 dispose, 3 set size, 4 get
// size, 5 lock, 6 unlock. A new handle comes back in fHandle; for the others fHandle carries the
// handle to work on.
TEST_F(KitCalls, HandlesAreOneSelectorWithTheOperationInTheFirstParameter) {
    char block[4] = {};
    answer([](EngineBlock& b) { b.fHandle = fakeHandle(0x100); });
    EXPECT_EQ(PA_NewHandle(12), fakeHandle(0x100));
    EXPECT_EQ(only(EX_HANDLE_MANAGER).fParam1, 1);
    EXPECT_EQ(gRequests[0].block.fParam2, 12);

    // sendsSize marks the one operation in the table whose fParam2 is checked; for the rest its
    // content is left open.
    const struct {
        const char* name;
        std::function<void()> call;
        sLONG_PTR operation;
        bool sendsSize;
    } cases[] = {
        {"dispose", [] { PA_DisposeHandle(fakeHandle(0x200)); }, 2, false},
        {"set size", [] { EXPECT_EQ(PA_SetHandleSize(fakeHandle(0x200), 7), 1); }, 3, true},
        {"get size", [] { EXPECT_EQ(PA_GetHandleSize(fakeHandle(0x200)), 99); }, 4, false},
        {"lock", [&] { EXPECT_EQ(PA_LockHandle(fakeHandle(0x200)), block); }, 5, false},
        {"unlock", [] { PA_UnlockHandle(fakeHandle(0x200)); }, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gRequests.clear();
        // One answer serves all five operations and fills both result members, so each call has to
        // pick its own: get size must return the 99 of fParam2, lock the address in fParam3, while
        // set size returns 1 for success and neither of them.
        answer([&](EngineBlock& b) {
            b.fParam2 = 99;
            b.fParam3 = reinterpret_cast<sLONG_PTR>(block);
        });
        c.call();
        const EngineBlock& sent = only(EX_HANDLE_MANAGER);
        EXPECT_EQ(sent.fParam1, c.operation);
        EXPECT_EQ(sent.fHandle, fakeHandle(0x200));
        if (c.sendsSize) {
            EXPECT_EQ(sent.fParam2, 7);
        }
        EXPECT_EQ(PA_GetLastError(), eER_NoErr);
    }
}

TEST_F(KitCalls, TheHostsErrorCodeIsTheLastErrorAndFailsAResize) {
    // The script sets nothing but the error code, so the 0 returned by PA_SetHandleSize has to
    // come from that code.
    answer([](EngineBlock& b) { b.fError = eER_NotEnoughMemory; });
    EXPECT_EQ(PA_SetHandleSize(fakeHandle(0x300), 1 << 20), 0);
    EXPECT_EQ(PA_GetLastError(), eER_NotEnoughMemory);
    answer([](EngineBlock& b) { b.fHandle = nullptr; b.fError = eER_NotEnoughMemory; });
    EXPECT_EQ(PA_NewHandle(1 << 20), nullptr);
    EXPECT_EQ(PA_GetLastError(), eER_NotEnoughMemory);
    // The next call that succeeds clears it; a null handle is disposed of without a call.
    PA_YieldAbsolute();
    EXPECT_EQ(PA_GetLastError(), eER_NoErr);
    // Drops the request of the yield, so that the list shows whether disposing of null sends one.
    gRequests.clear();
    PA_DisposeHandle(nullptr);
    EXPECT_TRUE(gRequests.empty());
    EXPECT_EQ(PA_GetLastError(), eER_NoErr);
}

// Follows one text record through create, set and dispose. The caller's units travel as an address
// in fHandle, the record itself in fUniString1, in both directions.
TEST_F(KitCalls, TextsGoByTheirUnitsAddressAndComeBackInTheFirstTextMember) {
    PA_Unichar units[] = {'a', 'b', 0};
    PA_Unichar hostUnits[] = {'x', 0};
    const PA_Unistring made{1, hostUnits, 0, 0};

    answer([&](EngineBlock& b) { b.fUniString1 = made; });
    PA_Unistring text = PA_CreateUnistring(units);
    EXPECT_EQ(reinterpret_cast<PA_Unichar*>(only(EX_CREATE_UNISTRING).fHandle), units);
    EXPECT_EQ(text.fString, hostUnits);
    EXPECT_EQ(text.fLength, 1);

    gRequests.clear();
    PA_Unichar replaced[] = {'y', 'z', 0};
    // Changes the record that came with the request instead of supplying a new one. The recorded
    // copy was taken earlier, so below it still shows hostUnits.
    answer([&](EngineBlock& b) {
        b.fUniString1.fString = replaced;
        b.fUniString1.fLength = 2;
    });
    PA_SetUnistring(&text, units);
    const EngineBlock& set = only(EX_SET_UNISTRING);
    EXPECT_EQ(set.fUniString1.fString, hostUnits) << "the record as it was";
    EXPECT_EQ(reinterpret_cast<PA_Unichar*>(set.fHandle), units);
    EXPECT_EQ(text.fString, replaced) << "the record as the host left it";
    EXPECT_EQ(text.fLength, 2);

    gRequests.clear();
    // No answer is scripted, so the block returns with the record as it was sent. The null pointer
    // and zero length afterwards are therefore the kit's own doing.
    PA_DisposeUnistring(&text);
    EXPECT_EQ(only(EX_DISPOSE_UNISTRING).fUniString1.fString, replaced);
    EXPECT_EQ(text.fString, nullptr);
    EXPECT_EQ(text.fLength, 0);
}

// fParam3 has two uses: it goes out as the size of the target buffer, 8, and comes back as the
// result, 3. The result is returned even though the host reports an error with it.
TEST_F(KitCalls, CharsetConversionSendsBothBuffersSizesAndCharsets) {
    char from[4] = "abc";
    char to[8] = {};
    answer([](EngineBlock& b) {
        b.fParam3 = 3;
        b.fError = kAnError;
    });
    EXPECT_EQ(PA_ConvertCharsetToCharset(from, 3, eVTC_UTF_8, to, 8, eVTC_UTF_16), 3);
    const EngineBlock& sent = only(EX_CONVERT_CHARSET_TO_CHARSET);
    EXPECT_EQ(sent.fPtr1, from);
    EXPECT_EQ(sent.fPtr2, to);
    EXPECT_EQ(sent.fParam1, 3);
    EXPECT_EQ(sent.fParam2, eVTC_UTF_8);
    EXPECT_EQ(sent.fParam3, 8);
    EXPECT_EQ(sent.fParam4, eVTC_UTF_16);
    EXPECT_EQ(PA_GetLastError(), kAnError);
}

TEST_F(KitCalls, PicturesGoInThePictureMember) {
    PA_Picture host = reinterpret_cast<PA_Picture>(0x500), other = reinterpret_cast<PA_Picture>(0x600);
    char bytes[3] = {1, 2, 3};
    answer([&](EngineBlock& b) { b.fPicture = host; });
    EXPECT_EQ(PA_CreatePicture(bytes, 3), host);
    EXPECT_EQ(only(EX_CREATE_PICTURE).fPtr1, bytes);
    EXPECT_EQ(gRequests[0].block.fParam1, 3);

    // The flag is sent inverted: retain 1 goes out as fParam1 0, and retain 0 as 1.
    for (char retain : {1, 0}) {
        gRequests.clear();
        answer([&](EngineBlock& b) { b.fPicture = other; });
        EXPECT_EQ(PA_DuplicatePicture(host, retain), other);
        const EngineBlock& sent = only(EX_DUPLICATE_PICTURE);
        EXPECT_EQ(sent.fPicture, host);
        EXPECT_EQ(sent.fParam1, retain ? 0 : 1) << "1 asks for a new picture";
    }

    gRequests.clear();
    PA_Unichar type[] = {'.', 'p', 'n', 'g', 0};
    // The call has two results: the picture's type comes back as a text in fUniString1, while the
    // data is meant for the handle that the caller passes in. The text is handed on despite the
    // error code.
    answer([&](EngineBlock& b) {
        b.fUniString1 = PA_Unistring{4, type, 0, 0};
        b.fError = kAnError;
    });
    PA_Unistring got = PA_GetPictureData(host, 2, fakeHandle(0x700));
    const EngineBlock& data = only(EX_GET_PICTURE_DATA);
    EXPECT_EQ(data.fPicture, host);
    EXPECT_EQ(data.fHandle, fakeHandle(0x700));
    EXPECT_EQ(data.fParam1, 2);
    EXPECT_EQ(got.fString, type);
    EXPECT_EQ(PA_GetLastError(), kAnError);

    gRequests.clear();
    PA_DisposePicture(host);
    EXPECT_EQ(only(EX_DISPOSE_PICTURE).fPicture, host);
    EXPECT_EQ(PA_GetLastError(), eER_NoErr);
}

TEST_F(KitCalls, IsCompiledAsksForTheCompiledFlagsAndReadsTheOneOfItsDatabase) {
    // Four letters packed into one number, the first in the highest byte: 0x46, 0x41, 0x53 and
    // 0x54 give 0x46415354. Each letter is widened before the shift, and the sum goes out in
    // fParam3.
    const sLONG_PTR question = sLONG_PTR{'F'} << 24 | sLONG_PTR{'A'} << 16 | sLONG_PTR{'S'} << 8 | 'T';
    // The argument selects the bit: 0x00800000 for 1 and 0x08000000 for 0. Each bit is also tried
    // with the other argument and must then give 0, so code that merely tested the flags for being
    // non-zero would fail.
    const struct {
        char hostDatabase;
        sLONG_PTR flags;
        char compiled;
    } cases[] = {
        {1, 0x00800000, 1}, {1, 0x08000000, 0}, {0, 0x08000000, 1}, {0, 0x00800000, 0}, {1, 0, 0},
    };
    for (const auto& c : cases) {
        gRequests.clear();
        answer([&](EngineBlock& b) { b.fParam1 = c.flags; });
        EXPECT_EQ(PA_IsCompiled(c.hostDatabase), c.compiled) << int(c.hostDatabase) << " " << c.flags;
        EXPECT_EQ(only(EX_GET_INFORMATION).fParam3, question);
    }
}

TEST_F(KitCalls, PointersAreAskedOfTheHostExceptTheirKind) {
    PointerBlock variable{};
    variable.fClass = 1;
    // Field and table pointers both leave fClass at 0, and the field number tells them apart:
    // table 2 with field 3 is a field, table 2 with field 0 is the table itself.
    PointerBlock field{};
    field.uValue.fTableField.fTable = 2;
    field.uValue.fTableField.fField = 3;
    PointerBlock table{};
    table.uValue.fTableField.fTable = 2;

    EXPECT_EQ(PA_GetPointerKind(&variable), ePK_PointerToVariable);
    EXPECT_EQ(PA_GetPointerKind(&field), ePK_PointerToField);
    EXPECT_EQ(PA_GetPointerKind(&table), ePK_PointerToTable);
    EXPECT_EQ(PA_GetPointerKind(nullptr), ePK_InvalidPointer);
    EXPECT_TRUE(gRequests.empty()) << "the record says it";

    // The value is written where the handle member points.
    answer([](EngineBlock& b) {
        auto* out = reinterpret_cast<PA_Variable*>(b.fHandle);
        out->fType = eVK_Longint;
        out->uValue.fLongint = -7;
    });
    // The pointer's address goes out in fParam1 and the place for the result in fHandle, so the
    // value arrives through memory and not in the block.
    PA_Variable value = PA_GetPointerValue(&variable);
    EXPECT_EQ(reinterpret_cast<PointerBlock*>(only(EX_GET_POINTER_VALUE).fParam1), &variable);
    EXPECT_EQ(value.fType, eVK_Longint);
    EXPECT_EQ(value.uValue.fLongint, -7);

    // A variable's kind, the host's older text code read as the Unicode one.
    gRequests.clear();
    answer([](EngineBlock& b) { b.fParam1 = 2; });
    EXPECT_EQ(PA_GetPointerValueKind(&variable), eVK_Unistring);
    EXPECT_EQ(reinterpret_cast<PointerBlock*>(only(EX_GET_POINTER_VALUE_PROPERTIES).fParam1), &variable);

    // A field's kind comes from its table's structure, in the field kinds' codes.
    gRequests.clear();
    answer([](EngineBlock& b) { b.fParam1 = eFK_LongintField; });
    EXPECT_EQ(PA_GetPointerValueKind(&field), eVK_Longint);
    // The numbers are taken from the pointer record, table 2 and field 3, and the host's reply in
    // fParam1 is translated from a field kind to a variable kind.
    const EngineBlock& attributes = only(EX_FIELD_ATTRIBUTES);
    EXPECT_EQ(attributes.fTable, 2);
    EXPECT_EQ(attributes.fField, 3);

    // A null pointer is answered as undefined by the kit itself, for the value and for its kind,
    // without asking the host.
    gRequests.clear();
    EXPECT_EQ(PA_GetPointerValue(nullptr).fType, eVK_Undefined);
    EXPECT_EQ(PA_GetPointerValueKind(nullptr), eVK_Undefined);
    EXPECT_TRUE(gRequests.empty());
}

// One variable is given a longint, a text, a picture and a table field in turn. Each setter
// replaces type and value in the plug-in's own memory, and no request may have been recorded until
// the variable is cleared.
TEST_F(KitCalls, VariablesAreMadeAndFilledInThePluginAndClearedByTheHost) {
    PA_Variable v = PA_CreateVariable(eVK_Longint);
    PA_SetLongintVariable(&v, 12);
    EXPECT_EQ(PA_GetLongintVariable(v), 12);
    PA_Unistring text{};
    PA_SetStringVariable(&v, &text);
    EXPECT_EQ(v.fType, eVK_Unistring);
    PA_SetPictureVariable(&v, reinterpret_cast<PA_Picture>(0x800));
    EXPECT_EQ(PA_GetPictureVariable(v), reinterpret_cast<PA_Picture>(0x800));
    // Both numbers are stored in the variable itself. fUnused1 has to be 0 even though the same
    // variable held a picture just before.
    PA_SetTableFieldVariable(&v, 4, 5);
    EXPECT_EQ(v.fType, 3);
    EXPECT_EQ(v.fFiller, 1);
    EXPECT_EQ(v.uValue.fTableFieldDefinition.fTableNumber, 4);
    EXPECT_EQ(v.uValue.fTableFieldDefinition.fFieldNumber, 5);
    EXPECT_EQ(v.uValue.fTableFieldDefinition.fUnused1, 0);
    EXPECT_TRUE(gRequests.empty());

    // The host receives the address of the variable and not a copy, so it can reset the caller's
    // own record.
    PA_ClearVariable(&v);
    EXPECT_EQ(only(EX_CLEAR_VARIABLE).fPtr1, &v);
}

TEST_F(KitCalls, ATextArrayIsABlockOfOneEmptyTextFromTheHost) {
    // The memory behind the fake handle 0x900. The kit learns of it from the answer to the lock
    // and writes the empty text into it before it unlocks.
    PA_Unistring records[1] = {};
    PA_Unichar units[] = {0};
    // The answers follow the order of the requests: new handle, lock, create text, unlock. A kit
    // that asked in another order would get the wrong member filled.
    answer([](EngineBlock& b) { b.fHandle = fakeHandle(0x900); });
    answer([&](EngineBlock& b) { b.fParam3 = reinterpret_cast<sLONG_PTR>(records); });
    answer([&](EngineBlock& b) { b.fUniString1 = PA_Unistring{0, units, 0, 0}; });
    answer([](EngineBlock&) {});
    PA_Variable array = PA_CreateVariable(eVK_ArrayUnicode);
    EXPECT_EQ(selectors(), (std::vector<short>{EX_HANDLE_MANAGER, EX_HANDLE_MANAGER, EX_CREATE_UNISTRING,
                                                EX_HANDLE_MANAGER}));
    EXPECT_EQ(gRequests[0].block.fParam1, 1);
    EXPECT_EQ(gRequests[0].block.fParam2, static_cast<sLONG_PTR>(sizeof(PA_Unistring)));
    EXPECT_EQ(gRequests[1].block.fParam1, 5);
    EXPECT_EQ(gRequests[3].block.fParam1, 6);
    EXPECT_EQ(array.fType, eVK_ArrayUnicode);
    // The count is 0 although the block holds one record, because element 0 exists in every array
    // and is not counted.
    EXPECT_EQ(array.uValue.fArray.fNbElements, 0);
    EXPECT_EQ(array.uValue.fArray.fData, fakeHandle(0x900));
    EXPECT_EQ(records[0].fString, units);
}

TEST_F(KitCalls, ArrayElementsAreWrittenInPlaceAndAReplacedTextIsDisposedOf) {
    PA_Unichar old[] = {'o', 0}, fresh[] = {'n', 0};
    // Count 1 means elements 0 and 1, hence two records.
    PA_Unistring texts[2] = {{1, old, 0, 0}, {}};
    char* block = reinterpret_cast<char*>(texts);
    PA_Variable array = arrayOver(eVK_ArrayUnicode, 1, block);
    PA_Unistring replacement{1, fresh, 0, 0};
    PA_SetStringInArray(array, 0, &replacement);
    // The old text goes back to the host and the new record takes its place. As this is the only
    // request, the setter reached the elements through the handle's master pointer without asking
    // for a lock.
    EXPECT_EQ(only(EX_DISPOSE_UNISTRING).fUniString1.fString, old);
    EXPECT_EQ(texts[0].fString, fresh);
    gRequests.clear();
    PA_SetStringInArray(array, 2, &replacement);  // past the count
    EXPECT_TRUE(gRequests.empty());

    PA_long32 longints[3] = {};
    char* numbers = reinterpret_cast<char*>(longints);
    // Count 2 over three elements: index 2 is the last valid one, and the write to index 3 has to
    // be dropped, since it would land behind the array.
    PA_Variable longintArray = arrayOver(eVK_ArrayLongint, 2, numbers);
    PA_SetLongintInArray(longintArray, 2, 41);
    PA_SetLongintInArray(longintArray, 3, 42);
    EXPECT_EQ(longints[2], 41);
    unsigned char bits[1] = {};
    char* booleans = reinterpret_cast<char*>(bits);
    // Count 7 makes eight elements, 0 to 7, which fit in one byte. Setting elements 0 and 6 gives
    // 1 + 64 = 65, which is 0x41.
    PA_Variable booleanArray = arrayOver(eVK_ArrayBoolean, 7, booleans);
    PA_SetBooleanInArray(booleanArray, 0, 1);
    PA_SetBooleanInArray(booleanArray, 6, 1);
    EXPECT_EQ(bits[0], 0x41) << "element i is bit i";
    EXPECT_TRUE(gRequests.empty());
}

TEST_F(KitCalls, ResizingAskedTheHostToResizeTheBlockAndZeroesTheNewPart) {
    // The first value is existing content that must survive; the nines stand where the block grows
    // and show whether the kit zeroes them.
    double values[4] = {1.5, 9, 9, 9};
    char* block = reinterpret_cast<char*>(values);
    PA_Variable array = arrayOver(eVK_ArrayReal, 0, block);
    answer([](EngineBlock&) {});                                                                 // resize
    answer([&](EngineBlock& b) { b.fParam3 = reinterpret_cast<sLONG_PTR>(block); });  // lock
    answer([](EngineBlock&) {});                                                                 // unlock
    // From count 0 to 3 the block grows from one double to four, since element 0 is part of it: 4
    // * 8 = 32 bytes asked for. The lock comes after the resize because a resized block may have
    // moved.
    PA_ResizeArray(&array, 3);
    ASSERT_EQ(selectors(), (std::vector<short>{EX_HANDLE_MANAGER, EX_HANDLE_MANAGER, EX_HANDLE_MANAGER}));
    EXPECT_EQ(gRequests[0].block.fParam1, 3);
    EXPECT_EQ(gRequests[0].block.fParam2, static_cast<sLONG_PTR>(4 * sizeof(double)));
    EXPECT_EQ(array.uValue.fArray.fNbElements, 3);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], 0.0);
    EXPECT_EQ(values[3], 0.0);
}

TEST_F(KitCalls, AHostCommandGetsTheVariablesAddressesInABlockOfItsOwn) {
    PA_Variable parameters[2] = {};
    // Stands for the block that the kit allocates for the call. It can still be read at the end
    // because the scripted unlock and dispose do nothing to it.
    PA_Variable* addresses[2] = {};
    answer([](EngineBlock& b) { b.fHandle = fakeHandle(0xA00); });                                // new
    answer([&](EngineBlock& b) { b.fParam3 = reinterpret_cast<sLONG_PTR>(addresses); });        // lock
    answer([](EngineBlock& b) {                                                                  // the command
        auto* result = static_cast<PA_Variable*>(b.fPtr2);
        result->fType = eVK_Longint;
        result->uValue.fLongint = 3;
        b.fError = kAnError;
    });
    answer([](EngineBlock&) {});  // unlock
    answer([](EngineBlock&) {});  // dispose
    // Two parameters need a block of two pointers, which the kit allocates, locks and fills before
    // the command and unlocks and disposes of after it. The host writes the command's result
    // through fPtr2.
    PA_Variable result = PA_ExecuteCommandByID(457, parameters, 2);
    ASSERT_EQ(selectors(), (std::vector<short>{EX_HANDLE_MANAGER, EX_HANDLE_MANAGER, EX_EXECUTE_COMMAND_BY_ID,
                                                EX_HANDLE_MANAGER, EX_HANDLE_MANAGER}));
    EXPECT_EQ(gRequests[0].block.fParam2, static_cast<sLONG_PTR>(2 * sizeof(PA_Variable*)));
    const EngineBlock& command = gRequests[2].block;
    // The host gets an array of addresses, not of variables, so that a command can work on the
    // caller's own parameters.
    EXPECT_EQ(command.fPtr1, addresses);
    EXPECT_EQ(command.fParam1, 457);
    EXPECT_EQ(command.fParam2, 2);
    EXPECT_EQ(addresses[0], &parameters[0]);
    EXPECT_EQ(addresses[1], &parameters[1]);
    EXPECT_EQ(gRequests[3].block.fParam1, 6);
    EXPECT_EQ(gRequests[4].block.fParam1, 2);
    EXPECT_EQ(gRequests[4].block.fHandle, fakeHandle(0xA00));
    EXPECT_EQ(result.fType, eVK_Longint);
    EXPECT_EQ(result.uValue.fLongint, 3);
    // The unlock and the dispose that follow the command are both answered with eER_NoErr, so the
    // kit has to keep the command's code across them.
    EXPECT_EQ(PA_GetLastError(), kAnError) << "the command's, not the handle's";
}

TEST_F(KitCalls, YieldIsOneRequestWithNothingInIt) {
    // A single request is the whole call; only() checks that there is just one and that it has the
    // right selector.
    PA_YieldAbsolute();
    only(EX_YIELD_ABSOLUTE);
}

TEST_F(KitCalls, InitialisationTakesTheSecondCallbackAndAnswersTheVersion) {
    PackInitBlock init{};
    // The first callback is null, so a plug-in that took it would leave gCall4D null and fail the
    // last check.
    init.fCall4D = nullptr;
    init.fCall4Dex = recorder;
    init.fSupportedVersion = 0;
    // The version is written back into the caller's block, over the 0 set above. Whatever the call
    // leaves in gCall4D, TearDown puts the saved callback back.
    FourDPackex(kServerInitPlugin, &init, nullptr, nullptr);
    EXPECT_EQ(init.fSupportedVersion, 0x1400);
    EXPECT_EQ(gCall4D, recorder);
}
