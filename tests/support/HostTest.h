// Shared test fixtures: the plug-in loaded once per test program, a ledger
// check around every test, and host values that give themselves back.
//
// The ledger is checked in TearDown, before the fixture's own members are
// destroyed: keep host values as locals of the test body.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Host.h"

namespace pwtest {

// The plug-in of this build (PELLWICK_BUNDLE), loaded on first use and kept
// for the life of the program. A failure to load fails the calling test.
pwhost::Plugin& plugin();

// Every test on this fixture must leave the host's ledger as it found it:
// as many handles, texts, variables and pictures live, and no new fault.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    pwhost::Ledger::Snapshot before_;
};

// HostTest with the loaded plug-in at hand.
class PluginTest : public HostTest {
protected:
    void SetUp() override;
    pwhost::Plugin& plugin() { return pwtest::plugin(); }
};

std::u16string u16(std::string_view utf8);
std::vector<uint8_t> bytes(std::string_view s);

// A host text, disposed of when it goes (unless the test took it: release()).
class HostText {
public:
    explicit HostText(std::u16string_view units);
    explicit HostText(std::string_view utf8) : HostText(std::u16string_view(u16(utf8))) {}
    explicit HostText(const char* utf8) : HostText(std::string_view(utf8)) {}
    ~HostText() { pwhost::disposeUnistring(&text); }
    HostText(const HostText&) = delete;
    HostText& operator=(const HostText&) = delete;

    std::u16string units() const { return pwhost::textUnits(text); }
    std::string utf8() const;
    PA_Unistring release();  // hands the text over: no disposal here

    PA_Unistring text;
};

// A host variable of any kind (made by the host's CreateVariable), cleared when it goes.
class HostVariable {
public:
    explicit HostVariable(uint8_t kind) : var(pwhost::createVariable(kind)) {}
    // A text array holding these elements, element 0 first (an empty list
    // gives count 0 with an empty element 0).
    explicit HostVariable(const std::vector<std::string>& textElements);
    ~HostVariable() { pwhost::clearVariable(&var); }
    HostVariable(const HostVariable&) = delete;
    HostVariable& operator=(const HostVariable&) = delete;

    int32_t count() const { return var.uValue.fArray.fNbElements; }
    std::vector<std::string> texts() const;  // a text array's elements, element 0 first
    template <typename T>
    T element(int32_t i) const {  // a numeric element in the host's form
        T value{};
        if (const void* at = pwhost::elementAt(var, i)) std::memcpy(&value, at, sizeof value);
        return value;
    }

    PA_Variable var;
};

// A host handle, disposed of when it goes (unless released).
class HostBlob {
public:
    explicit HostBlob(std::span<const uint8_t> content) : handle(pwhost::newHandle(content)) {}
    explicit HostBlob(std::string_view content) : HostBlob(std::span<const uint8_t>(bytes(content))) {}
    ~HostBlob() { pwhost::disposeHandle(handle); }
    HostBlob(const HostBlob&) = delete;
    HostBlob& operator=(const HostBlob&) = delete;

    std::vector<uint8_t> content() const { return pwhost::handleBytes(handle); }
    PA_Handle release();

    PA_Handle handle;
};

}  // namespace pwtest
