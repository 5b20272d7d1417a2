// Wrapper tests drive the plug-in's code, linked in directly, against the
// stand-in host: the kit gets the host's routine table once per suite, as
// the host's initialisation would give it, and HostTest checks the ledger.
#pragma once

#include "HostTest.h"

extern "C" void FourDPackex(int32_t selector, void* parameters, void* data, void* result);

class ValuesTest : public pwtest::HostTest {
protected:
    static void SetUpTestSuite() {
        PA_InitRecord init{&pwhost::hostRoutines(), 0};
        FourDPackex(kInitPlugin, &init, nullptr, nullptr);
    }
};
