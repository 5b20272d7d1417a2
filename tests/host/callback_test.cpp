// The callback a plug-in receives: every selector the kit sends is served by
// the part of the host that owns it, a selector no part serves is answered
// as the host answers a service it does not implement, and the one selector
// of the stand-in host's own answers the test twin.
#include <cstring>

#include "fixtures/HostTest.h"
#include "processes/Processes.h"

using namespace pwhost;

namespace {

// Requests here can create texts and pictures, so each test has to hand back what the host made
// for it before the fixture takes its balance.
class HostCallback : public pwtest::HostTest {};

TEST_F(HostCallback, TheInitialisationRecordCarriesTheCallbackTwice) {
    const PackInitBlock init = initBlock();
    EXPECT_EQ(init.fCall4Dex, hostCallback());
    EXPECT_EQ(init.fCall4D, hostCallback());
    EXPECT_EQ(init.fLength, static_cast<PA_long32>(sizeof init));
    // The field starts at zero and is filled by the plug-in; loader_test.cpp reads 5120 from it
    // after sending an initialisation selector.
    EXPECT_EQ(init.fSupportedVersion, 0) << "for the plug-in to answer";
}

TEST_F(HostCallback, ASelectorNoPartServesIsNotImplementedAndTouchesNothingElse) {
    // The list runs to both ends of the range of short, which is the type the selector is cast to
    // below.
    for (int selector : {-2, -3, -999, -1023, -1024, 0, 1, 500, 32767, -32768, EX_CREATE_NATIVE_PICTURE_FOR_SCREEN}) {
        SCOPED_TRACE(selector);
        EngineBlock sent;
        // A nonzero pattern makes any stray write visible, including a write of zero, which an
        // all-zero block would hide.
        std::memset(&sent, 0x5A, sizeof sent);
        EngineBlock back = pwtest::askHost(static_cast<short>(selector), sent);
        EXPECT_EQ(back.fError, eER_CallNotImplemented);
        // fError is the one field allowed to change. Putting the sent value back lets a single
        // memcmp check every other byte.
        back.fError = sent.fError;
        EXPECT_EQ(std::memcmp(&back, &sent, sizeof sent), 0);
    }
}

// Each with a request that asks for nothing lasting.
TEST_F(HostCallback, EverySelectorTheKitSendsIsServed) {
    PA_Variable undefined{};
    // Clearing an already undefined variable leaves nothing to release, so this request has no
    // lasting effect.
    undefined.fType = eVK_Undefined;
    PA_Variable out{};
    const PA_Unichar none[] = {0};
    // Each prepare sets only the fields its request needs; the rest stay zero. The lambdas are
    // plain function pointers and cannot capture, so the variables and the empty text are passed
    // in as arguments.
    const struct {
        short selector;
        void (*prepare)(EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*);
    } requests[] = {
        {EX_HANDLE_MANAGER, [](EngineBlock& b, PA_Variable&, PA_Variable&, const PA_Unichar*) { b.fParam1 = 4; }},
        {EX_CREATE_UNISTRING, [](EngineBlock& b, PA_Variable&, PA_Variable&, const PA_Unichar* u) {
             // The text's address travels in the handle field, so it needs a cast, and const_cast
             // because that field is not const.
             b.fHandle = reinterpret_cast<PA_Handle>(const_cast<PA_Unichar*>(u));
         }},
        {EX_SET_UNISTRING, [](EngineBlock& b, PA_Variable&, PA_Variable&, const PA_Unichar* u) {
             b.fHandle = reinterpret_cast<PA_Handle>(const_cast<PA_Unichar*>(u));
         }},
        {EX_DISPOSE_UNISTRING, [](EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*) {}},
        {EX_CONVERT_CHARSET_TO_CHARSET, [](EngineBlock& b, PA_Variable&, PA_Variable&, const PA_Unichar*) {
             b.fParam2 = eVTC_UTF_8;
             b.fParam4 = eVTC_UTF_16;
         }},
        {EX_CLEAR_VARIABLE, [](EngineBlock& b, PA_Variable& v, PA_Variable&, const PA_Unichar*) { b.fPtr1 = &v; }},
        {EX_GET_INFORMATION, [](EngineBlock& b, PA_Variable&, PA_Variable&, const PA_Unichar*) {
             // The four letters are packed with the first in the highest byte: F, A, S, T are 46,
             // 41, 53, 54 in hex and give 0x46415354.
             b.fParam3 = sLONG_PTR{'F'} << 24 | sLONG_PTR{'A'} << 16 | sLONG_PTR{'S'} << 8 | 'T';
         }},
        {EX_GET_POINTER_VALUE, [](EngineBlock& b, PA_Variable&, PA_Variable& o, const PA_Unichar*) {
             b.fHandle = reinterpret_cast<PA_Handle>(&o);
         }},
        {EX_GET_POINTER_VALUE_PROPERTIES, [](EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*) {}},
        {EX_FIELD_ATTRIBUTES, [](EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*) {}},
        {EX_YIELD_ABSOLUTE, [](EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*) {}},
        {EX_DISPOSE_PICTURE, [](EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*) {}},
        {EX_DUPLICATE_PICTURE, [](EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*) {}},
        {EX_GET_PICTURE_DATA, [](EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*) {}},
        {EX_EXECUTE_COMMAND_BY_ID, [](EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*) {}},
        {SI_SHOULD_FAIL_ALLOCATION, [](EngineBlock&, PA_Variable&, PA_Variable&, const PA_Unichar*) {}},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.selector);
        // A fresh zeroed block for each request keeps one answer from becoming the next one's
        // input.
        EngineBlock block{};
        r.prepare(block, undefined, out, none);
        block = pwtest::askHost(r.selector, block);
        // Other errors are accepted, since many of these requests are empty; the check is only
        // that some part of the host took the selector.
        EXPECT_NE(block.fError, eER_CallNotImplemented);
        // A request may leave a text in the block, and that text belongs to the caller, so it is
        // disposed here.
        if (block.fUniString1.fString) disposeUnistring(&block.fUniString1);
    }
    // And one that makes a picture, given back.
    EngineBlock picture{};
    // The answered block is kept and sent again, because it carries the new picture to the dispose
    // request.
    picture = pwtest::askHost(EX_CREATE_PICTURE, picture);
    EXPECT_EQ(picture.fError, 0);
    EXPECT_EQ(pwtest::askHost(EX_DISPOSE_PICTURE, picture).fError, 0);
}

// The yield is counted on every call and enters the host's turns only when
// the slice flag is up.
TEST_F(HostCallback, AYieldIsCountedAndCrossesOnlyWhenTheSliceIsOver) {
    // Both counters are compared with their starting values, so yields made earlier in the process
    // do not matter.
    const uint64_t calls = yieldCalls(), crossings = yieldsIntoHost();
    for (int i = 0; i < 1000; ++i) pwtest::askHost(EX_YIELD_ABSOLUTE);
    EXPECT_EQ(yieldCalls() - calls, 1000u);
    EXPECT_EQ(yieldsIntoHost(), crossings);
    // This raises the slice flag. The 1000 yields before it left the crossings unchanged; the next
    // one adds exactly one.
    endTimeSlice();
    pwtest::askHost(EX_YIELD_ABSOLUTE);
    EXPECT_EQ(yieldsIntoHost(), crossings + 1);
}

TEST_F(HostCallback, TheTwinsQuestionIsAnsweredOnTheThreadThatArmedAFailure) {
    EXPECT_EQ(pwtest::askHost(SI_SHOULD_FAIL_ALLOCATION).fParam1, 0);
    // The 2 arms the second plug-in allocation. Each question counts as one allocation, so the
    // answers run 0, 1, 0, and asking an extra time would shift them.
    ScopedAllocationFailure failure(AllocationSide::Plugin, 2);
    EXPECT_EQ(pwtest::askHost(SI_SHOULD_FAIL_ALLOCATION).fParam1, 0);
    EXPECT_EQ(pwtest::askHost(SI_SHOULD_FAIL_ALLOCATION).fParam1, 1);
    EXPECT_EQ(pwtest::askHost(SI_SHOULD_FAIL_ALLOCATION).fParam1, 0) << "once";
    EXPECT_TRUE(failure.failed());
}

}  // namespace
