// Wrapper tests drive the plug-in's code, linked in directly, against the
// stand-in host: the kit is initialised with the host's routine table once,
// and every test must leave the host's ledger as it found it.
#pragma once

#include <gtest/gtest.h>

#include "Host.h"

extern "C" void FourDPackex(int32_t selector, void* parameters, void* data, void* result);

class ValuesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PA_InitRecord init{&pwhost::hostRoutines(), 0};
        FourDPackex(kInitPlugin, &init, nullptr, nullptr);
    }
    void SetUp() override { before_ = pwhost::ledger().snapshot(); }
    void TearDown() override {
        EXPECT_TRUE(pwhost::ledger().balancedSince(before_)) << pwhost::ledger().describe();
    }

private:
    pwhost::Ledger::Snapshot before_;
};
