// Memory running out in the host while a command runs: the host fails its
// k-th allocation (texts, handles, variables) for every k that a whole call
// reaches, once or from then on; and the plug-in's test twin fails every
// allocation from its k-th on. The host always gets an ordinary return,
// every output is either the command's (valid) or still the host's, the
// ledger balances after each call, and nothing leaks (LeakSanitizer in the
// asan build). A handle the host could not back reads as no bytes.
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "C_BLOB.h"
#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12.h"
#include "fixtures/Platform.h"
#include "fixtures/ServerCertificate.h"

extern "C" void FourDPackex(int32_t selector, void* parameters, void* data, void* result);

namespace {

using pwhost::AllocationSide;
using pwhost::FailureSpan;

pwhost::Plugin& hookedPlugin() {
    static pwhost::Plugin plugin(fixtures::testTwinBundle());
    return plugin;
}

const std::string kHostText = "the host's text";

// A command call as the sweep makes it afresh for every k, and the checks of
// its outputs, in parameter order.
struct CommandCase {
    const char* name;
    int32_t number;
    std::function<void(pwhost::Call&)> addParameters;
    std::vector<int> outputs;
    std::vector<std::string> labels;  // the PEM label each output carries when written
    // Further checks of a call whose outputs were all written.
    std::function<void(const std::vector<std::string>&)> checkComplete;
};

const std::string& container() {
    static const std::string bytes = [] {
        PkeyOwner key = fixtures::makeRsaKey(512);
        CertificateOwner certificate = fixtures::makeCertificate(key.get(), "robust");
        return fixtures::makeContainer("pellwick", key.get(), certificate.get());
    }();
    return bytes;
}

CommandCase p12ToPem() {
    return {"P12_TO_PEM", 1,
            [](pwhost::Call& call) {
                call.addBlob(container());
                call.addText("pellwick");
                call.addText(kHostText);
                call.addText(kHostText);
            },
            {3, 4},
            {"CERTIFICATE", "RSA PRIVATE KEY"},
            [](const std::vector<std::string>& out) {
                CertificateOwner certificate = fixtures::readCertificate(out[0]);
                PkeyOwner key = fixtures::readPrivateKey(out[1]);
                ASSERT_TRUE(certificate && key);
                EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
            }};
}

// The digest code, key size, validity and subject (CN, O) that every
// certificate command takes in a row.
void addSubject(pwhost::Call& call, const std::string& commonName) {
    call.addLongint(3);  // SHA-256
    call.addLongint(512);
    call.addLongint(30);
    call.addTextArray(std::vector<std::string>{"CN", "O"});
    call.addTextArray(std::vector<std::string>{commonName, "Pellwick"});
}

// The labels of the request, certificate, public key and private key outputs.
const std::vector<std::string> kCertificateLabels = {"CERTIFICATE REQUEST", "CERTIFICATE", "RSA PUBLIC KEY",
                                                     "RSA PRIVATE KEY"};

CommandCase makeCertificate() {
    return {"MAKE_CERTIFICATE", 2,
            [](pwhost::Call& call) {
                addSubject(call, "robust.test");
                for (int i = 0; i < 4; ++i) call.addText(kHostText);
            },
            {6, 7, 8, 9},
            kCertificateLabels,
            [](const std::vector<std::string>& out) {
                RequestOwner request = fixtures::readRequest(out[0]);
                CertificateOwner certificate = fixtures::readCertificate(out[1]);
                PkeyOwner publicKey = fixtures::readRsaPublicKey(out[2]);
                PkeyOwner privateKey = fixtures::readPrivateKey(out[3]);
                ASSERT_TRUE(request && certificate && publicKey && privateKey);
                EXPECT_EQ(X509_REQ_verify(request.get(), publicKey.get()), 1);
                EXPECT_EQ(X509_check_private_key(certificate.get(), privateKey.get()), 1);
                EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), privateKey.get()), 1);
            }};
}

// A host name outside ASCII too where the loaded plug-in converts it.
std::vector<std::string> serverAltNames() {
    std::vector<std::string> names = {"", "DNS:robust.test", "IP:127.0.0.1"};
    if (fixtures::loadedPlatform().convertsUnicodeHostNames) names.push_back("DNS:bücher.test");
    return names;
}

std::vector<fixtures::AltName> serverExpected() {
    std::vector<fixtures::AltName> names = {{GEN_DNS, "robust.test"}, {GEN_IPADD, std::string("\x7f\0\0\x01", 4)}};
    if (fixtures::loadedPlatform().convertsUnicodeHostNames) names.push_back({GEN_DNS, "xn--bcher-kva.test"});
    return names;
}

CommandCase makeServerCertificate() {
    return {"MAKE_SERVER_CERTIFICATE", 3,
            [](pwhost::Call& call) {
                addSubject(call, "robust.test");
                call.addTextArray(serverAltNames());
                for (int i = 0; i < 4; ++i) call.addText(kHostText);
            },
            {7, 8, 9, 10},
            kCertificateLabels,
            [](const std::vector<std::string>& out) {
                EXPECT_EQ(fixtures::serverOutputProblems(out[0], out[1], out[2], out[3], serverExpected()), "");
            }};
}

CommandCase makeAuthority() {
    return {"MAKE_AUTHORITY", 4,
            [](pwhost::Call& call) {
                addSubject(call, "Robust Authority");
                for (int i = 0; i < 2; ++i) call.addText(kHostText);
            },
            {6, 7},
            {"CERTIFICATE", "RSA PRIVATE KEY"},
            [](const std::vector<std::string>& out) {
                CertificateOwner certificate = fixtures::readCertificate(out[0]);
                PkeyOwner key = fixtures::readPrivateKey(out[1]);
                ASSERT_TRUE(certificate && key);
                EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
                EXPECT_EQ(X509_check_ca(certificate.get()), 1);
            }};
}

// The issuer of ISSUE_SERVER_CERTIFICATE, made once outside any sweep.
const std::vector<std::string>& authority() {
    static const std::vector<std::string> made = [] {
        pwhost::Call call;
        makeAuthority().addParameters(call);
        call.run(pwtest::plugin(), "MAKE_AUTHORITY");
        return std::vector<std::string>{call.text(6), call.text(7)};
    }();
    return made;
}

CommandCase issueServerCertificate() {
    return {"ISSUE_SERVER_CERTIFICATE", 5,
            [](pwhost::Call& call) {
                call.addText(authority()[0]);
                call.addText(authority()[1]);
                addSubject(call, "robust.test");
                call.addTextArray(serverAltNames());
                for (int i = 0; i < 4; ++i) call.addText(kHostText);
            },
            {9, 10, 11, 12},
            kCertificateLabels,
            [](const std::vector<std::string>& out) {
                CertificateOwner issuer = fixtures::readCertificate(authority()[0]);
                ASSERT_TRUE(issuer);
                EXPECT_EQ(fixtures::serverOutputProblems(out[0], out[1], out[2], out[3], serverExpected(), issuer.get()),
                          "");
            }};
}

// The account key of the ACME sweeps, made once outside any sweep.
const std::string& accountKey() {
    static const std::string made = [] {
        pwhost::Call call;
        call.addText("p256");
        call.addText("");
        call.run(pwtest::plugin(), "ACME_KEY");
        return call.text(2);
    }();
    return made;
}

CommandCase acmeKey() {
    return {"ACME_KEY", 12,
            [](pwhost::Call& call) {
                call.addText("p256");
                call.addText(kHostText);
            },
            {2},
            {"PRIVATE KEY"},
            [](const std::vector<std::string>& out) { EXPECT_TRUE(fixtures::readPrivateKey(out[0])); }};
}

CommandCase acmeJws() {
    return {"ACME_JWS", 13,
            [](pwhost::Call& call) {
                call.addText(accountKey());
                call.addText("https://acme.test/acct/1");
                call.addText("https://acme.test/new-order");
                call.addText("bm9uY2U");
                call.addText(R"({"identifiers":[{"type":"dns","value":"robust.test"}]})");
                call.addText(kHostText);
            },
            {6},
            {""},
            [](const std::vector<std::string>& out) {
                EXPECT_EQ(out[0].rfind(R"({"protected":")", 0), 0u) << out[0];
            }};
}

CommandCase acmeKeyAuthorization() {
    return {"ACME_KEY_AUTHORIZATION", 14,
            [](pwhost::Call& call) {
                call.addText(accountKey());
                call.addText("robust-token_1");
                call.addText(kHostText);
                call.addText(kHostText);
            },
            {3, 4},
            {"", ""},
            [](const std::vector<std::string>& out) {
                EXPECT_EQ(out[0].rfind("robust-token_1.", 0), 0u) << out[0];
                EXPECT_EQ(out[1].size(), 43u) << out[1];
            }};
}

CommandCase acmeCsr() {
    return {"ACME_CSR", 15,
            [](pwhost::Call& call) {
                std::vector<std::string> names = {"", "robust.test", "IP:127.0.0.1"};
                if (fixtures::loadedPlatform().convertsUnicodeHostNames) names.push_back("bücher.test");
                call.addTextArray(names);
                call.addText("p256");
                call.addText("");
                call.addText(kHostText);
                call.addText(kHostText);
            },
            {4, 5},
            {"", "PRIVATE KEY"},
            [](const std::vector<std::string>& out) {
                EXPECT_FALSE(out[0].empty());
                EXPECT_EQ(out[0].find_first_of("+/=\n"), std::string::npos) << out[0];
            }};
}

struct Sweep {
    CommandCase (*command)();
    AllocationSide side;
    FailureSpan span;
};

std::string describe(const Sweep& s) {
    return std::string(s.command().name) + (s.side == AllocationSide::Host ? "_Host" : "_Plugin") +
           (s.span == FailureSpan::Once ? "AllocationFails" : "AllocationsFailFromThenOn");
}

void PrintTo(const Sweep& s, std::ostream* os) { *os << describe(s); }

// Host failures need only the plug-in; the plug-in's own need its test twin.
class AllocationSweep : public pwtest::HostTest, public ::testing::WithParamInterface<Sweep> {
protected:
    void SetUp() override {
        if (GetParam().side == AllocationSide::Plugin && !std::filesystem::exists(fixtures::testTwinBundle()))
            GTEST_SKIP() << "no test twin of the plug-in in this build";
        plugin();
        container();
        authority();
        accountKey();
        HostTest::SetUp();
    }
    pwhost::Plugin& plugin() { return GetParam().side == AllocationSide::Plugin ? hookedPlugin() : pwtest::plugin(); }
};

// For k = 1, 2, ... until a call meets no failure: each output is the
// command's or still the host's text. A failed host text leaves the host's
// text in place and the command goes on; a failed plug-in allocation ends
// the command, so every output after an unwritten one is unwritten too.
// Which outputs are unwritten is checked against what could have failed.
TEST_P(AllocationSweep, EveryOutputIsTheCommandsOrTheHosts) {
    const Sweep sweep = GetParam();
    const CommandCase command = sweep.command();
    uint64_t failedRuns = 0;
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + (sweep.span == FailureSpan::Once ? " fails" : " on fail"));
        ASSERT_LT(k, 100000u) << "the sweep does not end";
        const pwhost::Ledger::Snapshot before = pwhost::ledger().snapshot();
        std::vector<std::string> out;
        bool failed = false;
        {
            pwhost::Call call;
            command.addParameters(call);
            {
                pwhost::ScopedAllocationFailure failure(sweep.side, k, sweep.span);
                EXPECT_NO_THROW(call.run(plugin(), command.number));
                failed = failure.failed();
            }
            EXPECT_EQ(call.resultCell(), 0u);
            for (int n : command.outputs) out.push_back(call.text(n));
        }
        EXPECT_TRUE(pwhost::ledger().balancedSince(before)) << pwhost::ledger().describe();

        size_t unwritten = 0;
        bool afterUnwritten = false;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == kHostText) {
                ++unwritten;
                afterUnwritten = true;
                continue;
            }
            EXPECT_EQ(fixtures::pemLabel(out[i]), command.labels[i]) << "output " << command.outputs[i] << ":\n" << out[i];
            if (sweep.span == FailureSpan::Lasting || sweep.side == AllocationSide::Plugin) {
                EXPECT_FALSE(afterUnwritten) << "output " << command.outputs[i] << " written after an unwritten one";
            }
        }
        // Each output is one host text: a single failure costs at most one.
        if (sweep.side == AllocationSide::Host && sweep.span == FailureSpan::Once) {
            EXPECT_LE(unwritten, 1u);
        }
        if (!failed) {
            EXPECT_EQ(unwritten, 0u) << "an output was not written though nothing failed";
            if (unwritten == 0) command.checkComplete(out);
            EXPECT_GT(failedRuns, 0u) << "no allocation failed, so none was tested";
            RecordProperty("calls_with_a_failure", static_cast<int>(failedRuns));
            break;
        }
        ++failedRuns;
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, AllocationSweep,
                         ::testing::Values(Sweep{p12ToPem, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{p12ToPem, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{p12ToPem, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{makeCertificate, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{makeCertificate, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{makeCertificate, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{makeServerCertificate, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{makeServerCertificate, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{makeServerCertificate, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{makeAuthority, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{makeAuthority, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{makeAuthority, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{issueServerCertificate, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{issueServerCertificate, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{issueServerCertificate, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{acmeKey, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{acmeKey, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{acmeJws, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{acmeJws, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{acmeJws, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{acmeKeyAuthorization, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{acmeKeyAuthorization, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{acmeCsr, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{acmeCsr, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{acmeCsr, AllocationSide::Plugin, FailureSpan::Lasting}),
                         [](const ::testing::TestParamInfo<Sweep>& info) { return describe(info.param); });

// A BLOB whose handle the host could not back: the plug-in reads its size
// but no bytes (PA_MoveBlock copies nothing), so there is no container.
class HandleWithoutBlock : public pwtest::PluginTest {};

TEST_F(HandleWithoutBlock, P12ToPemFindsNoContainer) {
    for (bool madeWithoutMemory : {false, true}) {
        SCOPED_TRACE(madeWithoutMemory ? "the host had no memory for the BLOB" : "a handle of the container's size");
        pwhost::Call call;
        if (madeWithoutMemory) {
            pwhost::ScopedAllocationFailure failure(AllocationSide::Host, 1);
            call.addBlob(container());
            ASSERT_TRUE(failure.failed());
        } else {
            call.add(pwhost::Kind::Blob).cell.blob = pwhost::newUnbackedHandle(static_cast<int32_t>(container().size()));
        }
        call.addText("pellwick");
        call.addText(kHostText);
        call.addText(kHostText);
        call.run(plugin(), "P12_TO_PEM");
        EXPECT_EQ(call.text(3), "");
        EXPECT_EQ(call.text(4), "");
    }
}

// The same rule on the BLOB wrapper itself (the plug-in's code linked in).
class BlobHandleWithoutBlock : public pwtest::HostTest {
protected:
    static void SetUpTestSuite() {
        PA_InitRecord init{&pwhost::hostRoutines(), 0};
        FourDPackex(kInitPlugin, &init, nullptr, nullptr);
    }
    static std::string bytesOf(const C_BLOB& blob) {
        return blob.getBytesPtr() ? std::string(reinterpret_cast<const char*>(blob.getBytesPtr()), blob.getBytesLength())
                                  : std::string();
    }
};

TEST_F(BlobHandleWithoutBlock, ReadKeepsEarlierBytesAtTheHandlesSize) {
    struct Case {
        int32_t size;
        std::string expected;
    } cases[] = {{3, "abc"}, {6, "abcdef"}, {8, std::string("abcdef\0\0", 8)}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE("handle size " + std::to_string(c.size));
        pwhost::Call call;
        call.add(pwhost::Kind::Blob).cell.blob = pwhost::newUnbackedHandle(c.size);
        C_BLOB blob;
        blob.setBytes(reinterpret_cast<const uint8_t*>("abcdef"), 6);
        blob.fromParamAtIndex(call.parameters(), 1);
        EXPECT_EQ(bytesOf(blob), c.expected);
    }
}

TEST_F(BlobHandleWithoutBlock, WriteStoresTheHandleTheHostGave) {
    pwhost::Call call;
    call.addBlob(std::string_view("old"));
    C_BLOB blob;
    blob.setBytes(reinterpret_cast<const uint8_t*>("new bytes"), 9);
    {
        pwhost::ScopedAllocationFailure failure(AllocationSide::Host, 1);
        blob.toParamAtIndex(call.parameters(), 1);
        ASSERT_TRUE(failure.failed());
    }
    // The old handle is gone (the ledger would see it live otherwise), and the
    // cell holds the new handle as the host made it: no block, size 0.
    PA_Handle handle = call.param(1).cell.blob;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(*handle, nullptr);
    EXPECT_EQ(pwhost::handleSize(handle), 0);
    EXPECT_EQ(call.blob(1), std::vector<uint8_t>{});
}

}  // namespace
