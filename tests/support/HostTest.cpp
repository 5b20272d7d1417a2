/*
 * Loads the plug-in once for the test program, compares the host's ledger around tests, and builds
 * and reads back host values. SetUp takes the snapshot that TearDown compares with; PluginTest
 * loads the plug-in before that, so loading stays outside the comparison. The release() methods
 * hand a value to the caller and leave an empty one for the destructor.
 */
#include "HostTest.h"

#include <memory>

namespace pwtest {

pwhost::Plugin& plugin() {
    // A failed load is remembered as null: the load error is added once, and later calls throw
    // without trying again.
    static std::unique_ptr<pwhost::Plugin> loaded = [] {
        try {
            return std::make_unique<pwhost::Plugin>(PELLWICK_BUNDLE);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "cannot load the plug-in: " << e.what();
            return std::unique_ptr<pwhost::Plugin>();
        }
    }();
    if (!loaded) throw std::runtime_error("the plug-in at " PELLWICK_BUNDLE " did not load");
    return *loaded;
}

void HostTest::SetUp() { before_ = pwhost::ledger().snapshot(); }

void HostTest::TearDown() {
    EXPECT_TRUE(pwhost::ledger().balancedSince(before_)) << pwhost::ledger().describe();
}

void PluginTest::SetUp() {
    pwtest::plugin();  // loading opens nothing in the ledger that stays open
    HostTest::SetUp();
}

std::u16string u16(std::string_view utf8) { return pwhost::utf16FromUtf8(utf8); }

std::vector<uint8_t> bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

HostText::HostText(std::u16string_view units) : text(pwhost::newText(units)) {}

std::string HostText::utf8() const { return pwhost::utf8FromUtf16(units()); }

PA_Unistring HostText::release() {
    PA_Unistring t = text;
    text = PA_Unistring{};
    return t;
}

HostVariable::HostVariable(const std::vector<std::string>& textElements) : HostVariable(eVK_ArrayText) {
    int32_t n = static_cast<int32_t>(textElements.size());
    // The host's count leaves out element 0: three texts need count 2 and fill indexes 0 to 2.
    pwhost::resizeArray(&var, n > 0 ? n - 1 : 0);
    for (int32_t i = 0; i < n; ++i) {
        PA_Unistring t = pwhost::newText(u16(textElements[static_cast<size_t>(i)]));
        pwhost::setStringInArray(var, i, &t);
    }
}

std::vector<std::string> HostVariable::texts() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i <= count(); ++i)
        if (auto* t = static_cast<const PA_Unistring*>(pwhost::elementAt(var, i)))
            out.push_back(pwhost::utf8FromUtf16(pwhost::textUnits(*t)));
    return out;
}

PA_Handle HostBlob::release() {
    PA_Handle h = handle;
    handle = nullptr;
    return h;
}

}  // namespace pwtest
