// Memory running out inside a command: the test twin of the plug-in fails
// its k-th allocation, for every k that a whole call reaches. The host always
// gets an ordinary return, the outputs not yet written keep what the host
// passed in, and nothing leaks (the ledger here, LeakSanitizer in the asan
// build).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12.h"
#include "fixtures/Platform.h"

namespace {

using pwhost::AllocationSide;

pwhost::Plugin& hookedPlugin() {
    static pwhost::Plugin plugin(fixtures::testTwinBundle());
    return plugin;
}

const std::string kBefore = "the host's text before the call";

class CommandsOutOfMemory : public pwtest::HostTest {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(fixtures::testTwinBundle())) GTEST_SKIP() << "no test twin of the plug-in in this build";
        hookedPlugin();
        HostTest::SetUp();
    }

    // Runs command with its k-th plug-in allocation failing, for k = 1, 2, ...
    // until a call gets through with no failure. check(call) looks at the
    // outputs and answers whether the command ended early. Some failures
    // are absorbed by the standard library (a refused shrink_to_fit), so a
    // failed allocation may also give a complete call.
    static void everyAllocationFailing(int32_t command, const std::function<std::unique_ptr<pwhost::Call>()>& make,
                                       const std::function<bool(const pwhost::Call&)>& check) {
        int early = 0;
        for (uint64_t k = 1;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
            std::unique_ptr<pwhost::Call> call = make();
            bool failed = false;
            {
                pwhost::ScopedAllocationFailure failure(AllocationSide::Plugin, k);
                EXPECT_NO_THROW(call->run(hookedPlugin(), command));
                failed = failure.failed();
            }
            const bool endedEarly = check(*call);
            EXPECT_TRUE(failed || !endedEarly);
            early += endedEarly ? 1 : 0;
            if (!failed || HasFailure()) break;
        }
        EXPECT_GT(early, 0) << "no allocation failure ended the command, so none was tested";
    }
};

// Outputs are written back in order: those that still hold the host's text
// come after every written one. Answers whether the call ended early.
bool endedEarly(const std::vector<std::string>& outputs) {
    bool unwritten = false;
    for (const std::string& output : outputs) {
        if (output == kBefore)
            unwritten = true;
        else
            EXPECT_FALSE(unwritten) << "an output was written after one that was not";
    }
    return unwritten;
}

TEST_F(CommandsOutOfMemory, MakeCertificate) {
    auto make = [] {
        auto call = std::make_unique<pwhost::Call>();
        call->addLongint(3);
        call->addLongint(512);
        call->addLongint(30);
        call->addTextArray(std::vector<std::string>{"", "CN", "O"});
        call->addTextArray(std::vector<std::string>{"", "oom.test", "Pellwick"});
        for (int i = 0; i < 4; ++i) call->addText(kBefore);
        return call;
    };
    everyAllocationFailing(2, make, [](const pwhost::Call& call) {
        const std::vector<std::string> outputs = {call.text(6), call.text(7), call.text(8), call.text(9)};
        if (endedEarly(outputs)) return true;
        EXPECT_EQ(fixtures::pemLabel(outputs[0]), "CERTIFICATE REQUEST");
        EXPECT_EQ(fixtures::pemLabel(outputs[1]), "CERTIFICATE");
        EXPECT_EQ(fixtures::pemLabel(outputs[2]), "RSA PUBLIC KEY");
        EXPECT_EQ(fixtures::pemLabel(outputs[3]), "RSA PRIVATE KEY");
        return false;
    });
}

TEST_F(CommandsOutOfMemory, P12ToPem) {
    PkeyOwner key = fixtures::makeRsaKey(512);
    CertificateOwner certificate = fixtures::makeCertificate(key.get(), "oom");
    const std::string container = fixtures::makeContainer("s3cret", key.get(), certificate.get());
    auto make = [&] {
        auto call = std::make_unique<pwhost::Call>();
        call->addBlob(container);
        call->addText("s3cret");
        call->addText(kBefore);
        call->addText(kBefore);
        return call;
    };
    everyAllocationFailing(1, make, [](const pwhost::Call& call) {
        const std::vector<std::string> outputs = {call.text(3), call.text(4)};
        if (endedEarly(outputs)) return true;
        EXPECT_EQ(fixtures::pemLabel(outputs[0]), "CERTIFICATE");
        EXPECT_EQ(fixtures::pemLabel(outputs[1]), "RSA PRIVATE KEY");
        return false;
    });
}

}  // namespace
