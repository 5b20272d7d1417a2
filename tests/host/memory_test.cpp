// Host handles: the contracts the BLOB wrappers rely on, and the ledger's
// view of every handle.
#include <thread>

#include "fixtures/HostTest.h"

using namespace pwhost;
using pwtest::HostBlob;

namespace {

// The balancing fixture suits tests that use handles correctly; those that cause faults on purpose
// are plain TESTs at the end.
class HostMemory : public pwtest::HostTest {};

TEST_F(HostMemory, NewHandleIsZeroedSizedAndListedUntilDisposed) {
    for (int32_t size : {0, 1, 3, 4096}) {
        SCOPED_TRACE(size);
        PA_Handle h = newHandle(size);
        ASSERT_NE(h, nullptr);
        EXPECT_NE(*h, nullptr) << "a zero-length handle still has a block";
        EXPECT_EQ(handleSize(h), size);
        EXPECT_EQ(handleBytes(h), std::vector<uint8_t>(static_cast<size_t>(size), 0));
        EXPECT_TRUE(ledger().isLive(Resource::Handle, h));
        disposeHandle(h);
        EXPECT_FALSE(ledger().isLive(Resource::Handle, h));
    }
    // A negative size yields a null handle, so there is nothing to dispose.
    EXPECT_EQ(newHandle(-1), nullptr);
}

TEST_F(HostMemory, MoveBlockCopiesNothingWhenEitherAddressIsNull) {
    char source[4] = {'a', 'b', 'c', 'd'};
    char target[4] = {'w', 'x', 'y', 'z'};
    // Null source, null target and zero length are tried in turn, and one check that the target
    // still reads "wxyz" covers all three.
    moveBlock(nullptr, target, 4);
    moveBlock(source, nullptr, 4);
    moveBlock(source, target, 0);
    EXPECT_EQ(std::string(target, 4), "wxyz");
    moveBlock(source, target, 4);
    EXPECT_EQ(std::string(target, 4), "abcd");
    // Bytes 0 to 2 move to 1 to 3, turning "abcd" into "aabc". A plain forward byte copy would
    // smear the first letter and give "aaaa".
    moveBlock(target, target + 1, 3);  // overlapping
    EXPECT_EQ(std::string(target, 4), "aabc");
}

TEST_F(HostMemory, UnbackedHandleReportsItsSizeButGivesNoAddress) {
    // This handle has a recorded size of 8 but a null block pointer, which is why *h can be passed
    // to moveBlock below and copies nothing.
    PA_Handle h = newUnbackedHandle(8);
    EXPECT_EQ(handleSize(h), 8);
    EXPECT_EQ(lockHandle(h), nullptr);
    // The unlock still pairs with the lock above, though that lock gave no address; an unlock
    // without a lock is a fault.
    unlockHandle(h);
    char target[2] = {'x', 'y'};
    moveBlock(*h, target, 2);
    EXPECT_EQ(std::string(target, 2), "xy");
    EXPECT_TRUE(setHandleSize(h, 2)) << "resizing gives it a block";
    EXPECT_EQ(handleBytes(h), (std::vector<uint8_t>{0, 0}));
    disposeHandle(h);
}

TEST_F(HostMemory, SetHandleSizeKeepsThePrefixAndZeroesGrowth) {
    HostBlob blob("abc");
    // Growing from 3 to 5 keeps "abc" and adds two zero bytes; shrinking to 2 then cuts the
    // content to "ab".
    EXPECT_TRUE(setHandleSize(blob.handle, 5));
    EXPECT_EQ(blob.content(), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0}));
    EXPECT_TRUE(setHandleSize(blob.handle, 2));
    EXPECT_EQ(blob.content(), pwtest::bytes("ab"));
    // A refused size must leave both length and content as they were.
    EXPECT_FALSE(setHandleSize(blob.handle, -1));
    EXPECT_EQ(blob.content(), pwtest::bytes("ab"));
    // Size zero does not dispose the handle: it keeps a non-null block, just like a handle created
    // with size 0.
    EXPECT_TRUE(setHandleSize(blob.handle, 0));
    EXPECT_EQ(handleSize(blob.handle), 0);
    EXPECT_NE(*blob.handle, nullptr);
}

TEST_F(HostMemory, LockGivesTheBlockAndCountsUntilUnlocked) {
    HostBlob blob("xyz");
    char* block = lockHandle(blob.handle);
    EXPECT_EQ(block, *blob.handle);
    // A second lock returns the same address and raises the count to 2, so two unlocks are needed
    // to bring it back to 0.
    EXPECT_EQ(lockHandle(blob.handle), block);
    EXPECT_EQ(handleLockCount(blob.handle), 2);
    unlockHandle(blob.handle);
    unlockHandle(blob.handle);
    EXPECT_EQ(handleLockCount(blob.handle), 0);
}

TEST_F(HostMemory, NullHandleIsHarmlessEverywhere) {
    EXPECT_EQ(handleSize(nullptr), 0);
    EXPECT_EQ(lockHandle(nullptr), nullptr);
    unlockHandle(nullptr);
    disposeHandle(nullptr);
    EXPECT_FALSE(setHandleSize(nullptr, 4));
    EXPECT_TRUE(handleBytes(nullptr).empty());
}

// EX_HANDLE_MANAGER: fParam1 names the operation, as the kit sends it.
TEST_F(HostMemory, HandleServicesAnswerInTheBlock) {
    // The operations used here are 1 to create with the size in fParam2, 5 to lock with the
    // address returned in fParam3, 6 to unlock, 3 to resize to fParam2, 4 to ask the size and 2 to
    // dispose. The same block is reused, so fHandle carries the handle from one request to the
    // next.
    EngineBlock block{};
    block.fParam1 = 1;
    block.fParam2 = 3;
    block = pwtest::askHost(EX_HANDLE_MANAGER, block);
    ASSERT_EQ(block.fError, 0);
    PA_Handle h = block.fHandle;
    ASSERT_TRUE(ledger().isLive(Resource::Handle, h));
    block.fParam1 = 5;
    block = pwtest::askHost(EX_HANDLE_MANAGER, block);
    EXPECT_EQ(reinterpret_cast<char*>(block.fParam3), *h);
    EXPECT_EQ(handleLockCount(h), 1);
    block.fParam1 = 6;
    pwtest::askHost(EX_HANDLE_MANAGER, block);
    EXPECT_EQ(handleLockCount(h), 0);
    block.fParam1 = 3;
    block.fParam2 = 9;
    EXPECT_EQ(pwtest::askHost(EX_HANDLE_MANAGER, block).fError, 0);
    block.fParam1 = 4;
    EXPECT_EQ(pwtest::askHost(EX_HANDLE_MANAGER, block).fParam2, 9);
    // An unknown operation gets the same error as an unknown selector and leaves the handle live,
    // as the dispose that follows shows.
    block.fParam1 = 99;
    EXPECT_EQ(pwtest::askHost(EX_HANDLE_MANAGER, block).fError, eER_CallNotImplemented) << "no such operation";
    block.fParam1 = 2;
    EXPECT_EQ(pwtest::askHost(EX_HANDLE_MANAGER, block).fError, 0);
    EXPECT_FALSE(ledger().isLive(Resource::Handle, h));
}

TEST_F(HostMemory, AHandleOrResizeTheHostHasNoMemoryForIsAnError) {
    EngineBlock block{};
    block.fParam1 = 1;
    block.fParam2 = 8;
    {
        // The 1 makes the host's very next allocation fail. The braces end the arming before the
        // HostBlob below needs memory of its own.
        ScopedAllocationFailure failure(AllocationSide::Host, 1);
        block = pwtest::askHost(EX_HANDLE_MANAGER, block);
    }
    EXPECT_EQ(block.fHandle, nullptr);
    EXPECT_EQ(block.fError, eER_NotEnoughMemory);
    HostBlob blob("abc");
    block.fParam1 = 3;
    block.fParam2 = 64;
    // The failed creation left fHandle null, so the block needs a real handle before the resize is
    // tried.
    block.fHandle = blob.handle;
    {
        ScopedAllocationFailure failure(AllocationSide::Host, 1);
        block = pwtest::askHost(EX_HANDLE_MANAGER, block);
    }
    EXPECT_EQ(block.fError, eER_NotEnoughMemory);
    // A resize that runs out of memory must not lose the old block: the three bytes are still
    // there.
    EXPECT_EQ(blob.content(), pwtest::bytes("abc"));
}

TEST_F(HostMemory, ConcurrentHandlesKeepTheLedgerStraight) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            // The sizes cover both directions: i = 20 shrinks from 20 bytes to 3, while i = 64
            // grows from 0 to 13. Nothing is asserted in the loop; the fixture's balance judges
            // all 16000 handles.
            for (int i = 0; i < 2000; ++i) {
                PA_Handle h = newHandle(i % 64);
                setHandleSize(h, i % 17);
                disposeHandle(h);
            }
        });
    for (auto& t : threads) t.join();
}

// Misuse is noted as a fault, not a crash: these tests do not use the
// balancing fixture, since they make faults on purpose.
TEST(HostMemoryFaults, DoubleDisposeIsAFaultAndFreesNothingTwice) {
    // Faults stay in the ledger, so the test compares against the count it started with.
    size_t faults = ledger().faults().size();
    PA_Handle h = newHandle(4);
    disposeHandle(h);
    EXPECT_EQ(ledger().closings(Resource::Handle, h), 1u);
    disposeHandle(h);
    // closings counts attempts, so the second dispose raises it to 2 although it freed nothing.
    // After the first dispose h serves only as a key for the ledger.
    EXPECT_EQ(ledger().closings(Resource::Handle, h), 2u);
    ASSERT_EQ(ledger().faults().size(), faults + 1);
    EXPECT_NE(ledger().faults().back().find("not live"), std::string::npos);
}

TEST(HostMemoryFaults, UseAfterDisposeIsAFaultAndReadsNothing) {
    size_t faults = ledger().faults().size();
    PA_Handle h = newHandle(4);
    disposeHandle(h);
    EXPECT_EQ(handleSize(h), 0);
    EXPECT_EQ(lockHandle(h), nullptr);
    EXPECT_FALSE(setHandleSize(h, 8));
    // Size, lock and resize each add one fault, which makes three, and each also answers with a
    // harmless value.
    EXPECT_EQ(ledger().faults().size(), faults + 3);
}

TEST(HostMemoryFaults, UnlockWithoutLockIsAFault) {
    size_t faults = ledger().faults().size();
    PA_Handle h = newHandle(1);
    unlockHandle(h);
    EXPECT_EQ(ledger().faults().size(), faults + 1);
    // The faulty unlock leaves the handle live, so it still has to be disposed.
    disposeHandle(h);
}

}  // namespace
