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
#include "fixtures/Chains.h"
#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12.h"
#include "fixtures/Pkcs12Reference.h"
#include "fixtures/Platform.h"
#include "fixtures/ServerCertificate.h"

namespace {

using pwhost::AllocationSide;
using pwhost::FailureSpan;

// Drives every command of the plug-in through failing allocations and checks what the host is left
// with. A CommandCase describes one call: how to fill its parameters, which of them are outputs
// and how to judge them. A Sweep joins a case with a side and a span, and the sweep test makes the
// call afresh with a later failing allocation each time until none fails. Inputs that cost a
// command or a new key are built once and kept in statics, which must exist before a failure is
// armed. Two smaller fixtures at the end test BLOB handles that have a size but no memory.
pwhost::Plugin& hookedPlugin() {
    static pwhost::Plugin plugin(fixtures::testTwinBundle());
    return plugin;
}

// Put into each swept output before the call, so that finding it afterwards means the command did
// not write there. It must therefore never be a possible result of a command.
const std::string kHostText = "the host's text";
// The label of a BLOB output that holds a PKCS#12 container.
const std::string kContainerLabel = "PKCS #12 container";

// An output as the sweep reads it: a text, or a BLOB's bytes.
std::string outputOf(const pwhost::Call& call, int number) {
    // The parameter's kind decides how it is read. A BLOB without readable bytes comes back as no
    // value and is turned into an empty string here, so the sweep cannot tell it from an empty
    // BLOB.
    if (call.param(number).kind != pwhost::Kind::Blob) return call.text(number);
    const auto bytes = call.blob(number);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A text's PEM label, or kContainerLabel for the DER of a container.
std::string labelOf(const std::string& output) {
    const auto* der = reinterpret_cast<const unsigned char*>(output.data());
    const unsigned char* p = der;
    // The parser moves p past what it read and leaves der alone, so the two can be compared below.
    // An empty output skips the parser altogether.
    Pkcs12Owner p12(output.empty() ? nullptr : d2i_PKCS12(nullptr, &p, static_cast<long>(output.size())));
    // The container must fill the whole output: with bytes left over after it, p stops short of
    // the end and the output is not labelled as a container.
    if (p12 && p == der + output.size()) return kContainerLabel;
    return fixtures::pemLabel(output);
}

// A command call as the sweep makes it afresh for every k, and the checks of
// its outputs, in parameter order.
struct CommandCase {
    const char* name;
    // The sweep runs the command by this number, while madeOnce() and the fixed calls use the
    // name, so both must belong to the same command.
    int32_t number;
    // Called once for every k, since a run overwrites the outputs; it must add the parameters in
    // the same order and number each time.
    std::function<void(pwhost::Call&)> addParameters;
    // Parameter numbers count from 1 and include the inputs. Adding or removing an input in
    // addParameters shifts them, so both must be changed together.
    std::vector<int> outputs;
    // Runs parallel to outputs, index by index. An empty label is for an output that is not PEM,
    // such as the JSON and base64url texts of the ACME commands.
    std::vector<std::string> labels;  // the PEM label each output carries when written
    // Further checks of a call whose outputs were all written.
    std::function<void(const std::vector<std::string>&)> checkComplete;
};

// Built on the first call and then shared, so every k reads the same bytes and the key is
// generated once.
const std::string& container() {
    static const std::string bytes = [] {
        PkeyOwner key = fixtures::makeRsaKey(512);
        CertificateOwner certificate = fixtures::makeCertificate(key.get(), "robust");
        return fixtures::makeContainer("pellwick", key.get(), certificate.get());
    }();
    return bytes;
}

// Two inputs, the container and its password, come first, which makes the outputs parameters 3 and
// 4.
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
                // An ASSERT leaves only this lambda, not the sweep, and it needs a function that
                // returns void. It stands before the key check because that would otherwise be
                // given null pointers.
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
    // The two arrays are read as pairs, names in the first and values in the second, so they need
    // the same length and order. The helper adds five parameters in all, a count on which the
    // output numbers of its callers depend.
    call.addTextArray(std::vector<std::string>{"CN", "O"});
    call.addTextArray(std::vector<std::string>{commonName, "Pellwick"});
}

// The labels of the request, certificate, public key and private key outputs.
const std::vector<std::string> kCertificateLabels = {"CERTIFICATE REQUEST", "CERTIFICATE", "RSA PUBLIC KEY",
                                                     "RSA PRIVATE KEY"};

// The five parameters of addSubject() come first, so the four outputs are 6 to 9, in the order of
// kCertificateLabels.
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
                // The three checks tie the outputs to one key: the request is verified with the
                // public key, the certificate is matched to the private key, and the two keys are
                // compared with each other.
                EXPECT_EQ(X509_REQ_verify(request.get(), publicKey.get()), 1);
                EXPECT_EQ(X509_check_private_key(certificate.get(), privateKey.get()), 1);
                EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), privateKey.get()), 1);
            }};
}

// A host name outside ASCII too where the loaded plug-in converts it.
std::vector<std::string> serverAltNames() {
    // The empty first element yields no name in the certificate: serverExpected() has no entry for
    // it. The two functions share the condition on Unicode names and the order of entries, and
    // must be changed together.
    std::vector<std::string> names = {"", "DNS:robust.test", "IP:127.0.0.1"};
    if (fixtures::loadedPlatform().convertsUnicodeHostNames) names.push_back("DNS:bücher.test");
    return names;
}

std::vector<fixtures::AltName> serverExpected() {
    // A certificate holds an IP address as raw bytes, here 7f 00 00 01 for 127.0.0.1. The length 4
    // is given because the string would otherwise end at the first zero byte.
    std::vector<fixtures::AltName> names = {{GEN_DNS, "robust.test"}, {GEN_IPADD, std::string("\x7f\0\0\x01", 4)}};
    // The name is expected in its ASCII form, as DNS entries in a certificate cannot hold the
    // letter ü.
    if (fixtures::loadedPlatform().convertsUnicodeHostNames) names.push_back({GEN_DNS, "xn--bcher-kva.test"});
    return names;
}

// One more input than makeCertificate(), the array of alternative names, moves the outputs to 7 to
// 10.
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
                // The helper gives its findings as text, so comparing with an empty string prints
                // what was wrong when the check fails.
                EXPECT_EQ(fixtures::serverOutputProblems(out[0], out[1], out[2], out[3], serverExpected()), "");
            }};
}

// An authority's certificate and its key, as commands 4 and 9 give them.
void checkAuthority(const std::vector<std::string>& out) {
    CertificateOwner certificate = fixtures::readCertificate(out[0]);
    PkeyOwner key = fixtures::readPrivateKey(out[1]);
    ASSERT_TRUE(certificate && key);
    EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
    // X509_check_ca() has several non-zero answers for weaker signs of an authority; 1 is the one
    // for a version 3 certificate whose basic constraints say CA, so the exact value is compared.
    EXPECT_EQ(X509_check_ca(certificate.get()), 1);
}

// The authority a command case makes, made once outside any sweep.
std::vector<std::string> madeOnce(const CommandCase& command) {
    pwhost::Call call;
    command.addParameters(call);
    call.run(pwtest::plugin(), command.name);
    // Takes the first two outputs of the case, which for both authority commands are the
    // certificate and then its key. A case with fewer outputs cannot be used here.
    return {call.text(command.outputs[0]), call.text(command.outputs[1])};
}

// The outputs 6 and 7 follow the five subject parameters; there is no array of alternative names
// and no request or public key.
CommandCase makeAuthority() {
    return {"MAKE_AUTHORITY", 4,
            [](pwhost::Call& call) {
                addSubject(call, "Robust Authority");
                for (int i = 0; i < 2; ++i) call.addText(kHostText);
            },
            {6, 7},
            {"CERTIFICATE", "RSA PRIVATE KEY"},
            checkAuthority};
}

// The issuer of ISSUE_SERVER_CERTIFICATE.
const std::vector<std::string>& authority() {
    // The same authority must serve the call and the later check of its result: a second one would
    // have another key, and certificates issued by the first would not match it.
    static const std::vector<std::string> made = madeOnce(makeAuthority());
    return made;
}

// The issuer's certificate and key come before the subject, so there are 2 + 5 + 1 = 8 inputs and
// the outputs start at 9.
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

// The second half of the commands: a whole container, a container written,
// the keyed certificates and an outside request issued.
const std::string& chainContainer() {
    static const std::string bytes = [] {
        // The root has no issuer and the leaf is given the root as its own, so the root must be
        // made first. The container then holds the leaf with its key, and the root as the
        // additional certificate.
        const fixtures::Issued root = fixtures::makeIssued("Robust Root", true, nullptr, fixtures::makeRsaKey(512));
        const fixtures::Issued leaf = fixtures::makeIssued("robust.test", false, &root, fixtures::makeRsaKey(512));
        return fixtures::makeContainer("pellwick", leaf.key.get(), leaf.certificate.get(), {root.certificate.get()});
    }();
    return bytes;
}

// The third output is the rest of the chain. With this container it is the single root, which is
// why one readCertificate() is enough for it.
CommandCase p12ToPemChain() {
    return {"P12_TO_PEM_CHAIN", 6,
            [](pwhost::Call& call) {
                call.addBlob(chainContainer());
                call.addText("pellwick");
                for (int i = 0; i < 3; ++i) call.addText(kHostText);
            },
            {3, 4, 5},
            {"CERTIFICATE", "RSA PRIVATE KEY", "CERTIFICATE"},
            [](const std::vector<std::string>& out) {
                CertificateOwner certificate = fixtures::readCertificate(out[0]);
                PkeyOwner key = fixtures::readPrivateKey(out[1]);
                CertificateOwner issuer = fixtures::readCertificate(out[2]);
                ASSERT_TRUE(certificate && key && issuer);
                EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
                // The order of arguments matters: the issuer comes first, then the certificate it
                // issued. Success is X509_V_OK, which is 0, so the result must not be tested as a
                // truth value.
                EXPECT_EQ(X509_check_issued(issuer.get(), certificate.get()), X509_V_OK);
            }};
}

// The texts a container is written from: MAKE_CERTIFICATE's certificate and
// key, with the issuer's certificate as its chain.
const std::vector<std::string>& containerTexts() {
    static const std::vector<std::string> texts = [] {
        const fixtures::Issued root = fixtures::makeIssued("Robust Root", true, nullptr, fixtures::makeRsaKey(512));
        const fixtures::Issued leaf = fixtures::makeIssued("robust.test", false, &root, fixtures::makeRsaKey(512));
        // The order is leaf certificate, leaf key, issuer, the same as the first three parameters
        // of PEM_TO_P12, because pemToP12() adds the texts in a plain loop.
        return std::vector<std::string>{fixtures::toPem(leaf.certificate.get()), fixtures::toPkcs8Pem(leaf.key.get()),
                                        fixtures::toPem(root.certificate.get())};
    }();
    return texts;
}

// Three texts, the password, a name and two numbers make seven inputs. The output is a BLOB, so
// the host's text is put there as bytes, and outputOf() reads it back for the same comparison.
CommandCase pemToP12() {
    return {"PEM_TO_P12", 7,
            [](pwhost::Call& call) {
                for (const std::string& text : containerTexts()) call.addText(text);
                call.addText("pellwick");
                call.addText("robust");
                call.addLongint(16);
                call.addLongint(0);
                call.addBlob(kHostText);
            },
            {8},
            {kContainerLabel},
            [](const std::vector<std::string>& out) {
                // The container is opened with the password it was written with, by the reference
                // reader of the fixtures and not by the plug-in, and the certificate must come
                // back as the very text that went in.
                const fixtures::p12::Reference opened = fixtures::p12::referenceOpen(out[0], "pellwick");
                EXPECT_EQ(opened.certificate, containerTexts()[0]);
            }};
}

// The keyed commands' run of inputs, for a P-256 key.
void addKeyedSubject(pwhost::Call& call, const std::string& commonName) {
    // Adds five parameters like addSubject(), with the kind of key as a text where that one has a
    // key size.
    call.addLongint(3);
    call.addText("p256");
    call.addLongint(30);
    call.addTextArray(std::vector<std::string>{"CN", "O"});
    call.addTextArray(std::vector<std::string>{commonName, "Pellwick"});
}

// The labels name no algorithm, unlike those of the RSA commands: the keys here are elliptic-curve
// keys, and the general forms carry the algorithm inside.
const std::vector<std::string> kKeyedLabels = {"CERTIFICATE REQUEST", "CERTIFICATE", "PUBLIC KEY", "PRIVATE KEY"};

// The five subject parameters, the alternative names and the purpose make seven inputs, so the
// outputs are 8 to 11.
CommandCase makeTlsCertificate() {
    return {"MAKE_TLS_CERTIFICATE", 8,
            [](pwhost::Call& call) {
                addKeyedSubject(call, "robust.test");
                call.addTextArray(serverAltNames());
                call.addText("server");
                for (int i = 0; i < 4; ++i) call.addText(kHostText);
            },
            {8, 9, 10, 11},
            kKeyedLabels,
            [](const std::vector<std::string>& out) {
                // A null issuer is passed because no authority takes part in this command. The
                // last argument gives the expected key type and a flag that goes with the purpose:
                // false for the server purpose used here, true in the case with the client
                // purpose.
                EXPECT_EQ(fixtures::serverOutputProblems(out[0], out[1], out[2], out[3], serverExpected(), nullptr,
                                                         {EVP_PKEY_EC, false}),
                          "");
            }};
}

// Has the same output numbers as makeAuthority() and shares its check, which works for either kind
// of key.
CommandCase makeTlsAuthority() {
    return {"MAKE_TLS_AUTHORITY", 9,
            [](pwhost::Call& call) {
                addKeyedSubject(call, "Robust Keyed Authority");
                for (int i = 0; i < 2; ++i) call.addText(kHostText);
            },
            {6, 7},
            {"CERTIFICATE", "PRIVATE KEY"},
            checkAuthority};
}

// A P-256 authority, for ISSUE_TLS_CERTIFICATE.
const std::vector<std::string>& keyedAuthority() {
    // Kept for the whole run like authority(), since the issuing case and its check must see the
    // same certificate.
    static const std::vector<std::string> made = madeOnce(makeTlsAuthority());
    return made;
}

// Two texts for the issuer, five subject parameters, the names and the purpose are nine inputs, so
// the outputs begin at 10.
CommandCase issueTlsCertificate() {
    return {"ISSUE_TLS_CERTIFICATE", 10,
            [](pwhost::Call& call) {
                call.addText(keyedAuthority()[0]);
                call.addText(keyedAuthority()[1]);
                addKeyedSubject(call, "robust.test");
                call.addTextArray(serverAltNames());
                call.addText("client");
                for (int i = 0; i < 4; ++i) call.addText(kHostText);
            },
            {10, 11, 12, 13},
            kKeyedLabels,
            [](const std::vector<std::string>& out) {
                CertificateOwner issuer = fixtures::readCertificate(keyedAuthority()[0]);
                ASSERT_TRUE(issuer);
                EXPECT_EQ(fixtures::serverOutputProblems(out[0], out[1], out[2], out[3], serverExpected(), issuer.get(),
                                                         {EVP_PKEY_EC, true}),
                          "");
            }};
}

// A request of MAKE_TLS_CERTIFICATE, made once outside any sweep.
const std::string& outsideRequest() {
    static const std::string made = [] {
        pwhost::Call call;
        // Reuses the parameters of the sweep's own case, so the request asks for the names of
        // serverAltNames(). Parameter 8 is the first output, the request; the private key made
        // with it is dropped.
        makeTlsCertificate().addParameters(call);
        call.run(pwtest::plugin(), "MAKE_TLS_CERTIFICATE");
        return call.text(8);
    }();
    return made;
}

// The command has a single output, because the key pair stays with whoever made the request. Six
// inputs put it at parameter 7.
CommandCase issueRequestedCertificate() {
    return {"ISSUE_REQUESTED_CERTIFICATE", 11,
            [](pwhost::Call& call) {
                call.addText(authority()[0]);
                call.addText(authority()[1]);
                call.addText(outsideRequest());
                call.addLongint(3);
                call.addLongint(30);
                call.addText("server");
                call.addText(kHostText);
            },
            {7},
            {"CERTIFICATE"},
            [](const std::vector<std::string>& out) {
                CertificateOwner issuer = fixtures::readCertificate(authority()[0]);
                CertificateOwner certificate = fixtures::readCertificate(out[0]);
                RequestOwner request = fixtures::readRequest(outsideRequest());
                ASSERT_TRUE(issuer && certificate && request);
                EXPECT_EQ(X509_check_issued(issuer.get(), certificate.get()), X509_V_OK);
                // The issued certificate must carry the key of the request, not a new one. Its
                // names must also be the ones the request asked for, in the same order, as the
                // lists are compared element by element.
                EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), X509_REQ_get0_pubkey(request.get())), 1);
                EXPECT_EQ(fixtures::certificateAltNames(certificate.get()), serverExpected());
            }};
}

// The account key of the ACME sweeps, made once outside any sweep.
const std::string& accountKey() {
    static const std::string made = [] {
        pwhost::Call call;
        // The command has two parameters, the kind of key and the output, so the key is read back
        // from parameter 2.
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

// Five inputs come before the output: the key, two addresses, the nonce and the payload. The
// result is JSON and not PEM, hence the empty label.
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
                // Searching backwards from position 0 can match only at the start, so this tests
                // for a prefix; a prefix found nowhere gives npos and fails.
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
                // A key authorization is the token, a dot and the thumbprint of the account key,
                // so the token given above and the dot must open it.
                EXPECT_EQ(out[0].rfind("robust-token_1.", 0), 0u) << out[0];
                // A SHA-256 digest of 32 bytes is 256 bits; at 6 bits a character that is 42.7, so
                // unpadded base64url needs 43.
                EXPECT_EQ(out[1].size(), 43u) << out[1];
            }};
}

CommandCase acmeCsr() {
    return {"ACME_CSR", 15,
            [](pwhost::Call& call) {
                // Host names are given bare in this command and only the address has a prefix, so
                // serverAltNames() cannot be used here. The empty first element is kept as in that
                // list.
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
                // The request is expected as base64url on one line, so it may contain neither the
                // two characters that base64url replaces, nor padding, nor line ends.
                EXPECT_EQ(out[0].find_first_of("+/=\n"), std::string::npos) << out[0];
            }};
}

struct Sweep {
    // A function and not a finished case, so that registering the sweeps builds nothing; a case is
    // made when its test or its name is needed.
    CommandCase (*command)();
    AllocationSide side;
    FailureSpan span;
};

// Forms the last part of the test's name, for example P12_TO_PEM_HostAllocationFails. Command,
// side and span all go in, because gtest needs the names to be unique. The command case is built
// for its name but not run.
std::string describe(const Sweep& s) {
    return std::string(s.command().name) + (s.side == AllocationSide::Host ? "_Host" : "_Plugin") +
           (s.span == FailureSpan::Once ? "AllocationFails" : "AllocationsFailFromThenOn");
}

// Found by gtest through the namespace of Sweep; without it, a failure would show the parameter as
// raw bytes.
void PrintTo(const Sweep& s, std::ostream* os) { *os << describe(s); }

// Host failures need only the plug-in; the plug-in's own need its test twin.
class AllocationSweep : public pwtest::HostTest, public ::testing::WithParamInterface<Sweep> {
protected:
    void SetUp() override {
        // The skip leaves SetUp() here, so hookedPlugin() is not called and does not try to load a
        // bundle that does not exist.
        if (GetParam().side == AllocationSide::Plugin && !std::filesystem::exists(fixtures::testTwinBundle()))
            GTEST_SKIP() << "no test twin of the plug-in in this build";
        // Loading the plug-in and making the shared inputs must happen before the first sweep
        // step. A static first built inside the armed scope would have its own allocations counted
        // as the command's, or would be made while they fail and stay broken for the tests after
        // it. A new shared input has to be added to this list.
        plugin();
        container();
        authority();
        chainContainer();
        containerTexts();
        keyedAuthority();
        outsideRequest();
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
    // If a call makes 5 allocations in the armed scope, k = 1 to 5 each meet a failure and k = 6
    // meets none, which ends the loop with failedRuns at 5.
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + (sweep.span == FailureSpan::Once ? " fails" : " on fail"));
        // Stops a sweep that would otherwise never see a run without a failure.
        ASSERT_LT(k, 100000u) << "the sweep does not end";
        // Taken before the call is built, and compared after the call is destroyed, so the
        // parameters' own handles and texts cancel out and only what the command left behind would
        // upset the balance.
        const pwhost::Ledger::Snapshot before = pwhost::ledger().snapshot();
        std::vector<std::string> out;
        bool failed = false;
        {
            // The inner braces end the life of the call before the ledger is compared.
            pwhost::Call call;
            command.addParameters(call);
            {
                // Armed only around the run: adding the parameters before it and reading the
                // outputs after it are not meant to fail, and k counts from the start of the
                // command. Whether a failure was met has to be asked before the object goes out of
                // scope.
                pwhost::ScopedAllocationFailure failure(sweep.side, k, sweep.span);
                EXPECT_NO_THROW(call.run(plugin(), command.number));
                failed = failure.failed();
            }
            EXPECT_EQ(call.resultCell(), 0u);
            // The outputs are copied while the call still exists, since the checks run after it is
            // gone.
            for (int n : command.outputs) out.push_back(outputOf(call, n));
        }
        EXPECT_TRUE(pwhost::ledger().balancedSince(before)) << pwhost::ledger().describe();

        size_t unwritten = 0;
        bool afterUnwritten = false;
        for (size_t i = 0; i < out.size(); ++i) {
            // A BLOB the host could not back reads as no bytes.
            if (out[i] == kHostText || (out[i].empty() && command.labels[i] == kContainerLabel && failed)) {
                // Counted as unwritten and not checked for a label. An empty BLOB counts too, but
                // only in a run that met a failure; without one it goes on to the label check and
                // fails there.
                ++unwritten;
                afterUnwritten = true;
                continue;
            }
            EXPECT_EQ(labelOf(out[i]), command.labels[i]) << "output " << command.outputs[i] << ":\n" << out[i];
            // A single failure on the host's side is left out: it may cost the first output while
            // the second is still written. With lasting failures or a failure in the plug-in,
            // nothing may be written after the first gap.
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
            // Asked only when every output was written, as the checks parse them all and would
            // report a missing one a second time in a less clear way.
            if (unwritten == 0) command.checkComplete(out);
            // Guards against an empty success: if the failure hook were never reached, the first
            // run would pass without having tested anything.
            EXPECT_GT(failedRuns, 0u) << "no allocation failed, so none was tested";
            RecordProperty("calls_with_a_failure", static_cast<int>(failedRuns));
            break;
        }
        ++failedRuns;
        // Stops at the first k that breaks a rule, because the later ones would mostly repeat the
        // same report.
        if (HasFailure()) break;
    }
}

// A new command needs its function listed here to be swept. Failures in the plug-in are run only
// in the lasting form, and ACME_KEY and ACME_KEY_AUTHORIZATION have no lasting run on the host's
// side.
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
                                           Sweep{p12ToPemChain, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{p12ToPemChain, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{p12ToPemChain, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{pemToP12, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{pemToP12, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{pemToP12, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{makeTlsCertificate, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{makeTlsCertificate, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{makeTlsCertificate, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{makeTlsAuthority, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{makeTlsAuthority, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{makeTlsAuthority, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{issueTlsCertificate, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{issueTlsCertificate, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{issueTlsCertificate, AllocationSide::Plugin, FailureSpan::Lasting},
                                           Sweep{issueRequestedCertificate, AllocationSide::Host, FailureSpan::Once},
                                           Sweep{issueRequestedCertificate, AllocationSide::Host, FailureSpan::Lasting},
                                           Sweep{issueRequestedCertificate, AllocationSide::Plugin, FailureSpan::Lasting},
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
    // Reaches the same state in two ways: by letting the host's allocation fail while the BLOB is
    // added, and by placing a handle that has the container's size but no memory.
    for (bool madeWithoutMemory : {false, true}) {
        SCOPED_TRACE(madeWithoutMemory ? "the host had no memory for the BLOB" : "a handle of the container's size");
        pwhost::Call call;
        if (madeWithoutMemory) {
            // The scope ends before the texts are added, so only the BLOB is affected. The
            // assertion inside proves that the failure was really met and the case is not an
            // ordinary call.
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
        // Both outputs started as the host's text, so empty ones show that the command ran and
        // cleared them, unlike an output it never reached.
        EXPECT_EQ(call.text(3), "");
        EXPECT_EQ(call.text(4), "");
    }
}

// The same rule on the BLOB wrapper itself (the plug-in's code linked in).
class BlobHandleWithoutBlock : public pwtest::HostTest {
protected:
    static void SetUpTestSuite() {
        // The C_BLOB used below is the copy linked into this test program, separate from any
        // loaded bundle, so it is initialised by itself, once before the first test of the suite.
        pwhost::initialiseLinkedKit(FourDPackex);
    }
    static std::string bytesOf(const C_BLOB& blob) {
        // The pointer is tested first because a std::string must not be built from a null pointer.
        return blob.getBytesPtr() ? std::string(reinterpret_cast<const char*>(blob.getBytesPtr()), blob.getBytesLength())
                                  : std::string();
    }
};

TEST_F(BlobHandleWithoutBlock, ReadKeepsEarlierBytesAtTheHandlesSize) {
    struct Case {
        int32_t size;
        std::string expected;
    } cases[] = {{3, "abc"}, {6, "abcdef"}, {8, std::string("abcdef\0\0", 8)}, {0, ""}};
    // The wrapper holds the six bytes of abcdef before each read. Size 3 cuts them to abc, 6 keeps
    // them, 8 adds two zero bytes and 0 leaves nothing: the size comes from the handle, the
    // contents from before.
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
        // Armed after the old BLOB was added, so the first allocation to fail is the one for the
        // new handle.
        pwhost::ScopedAllocationFailure failure(AllocationSide::Host, 1);
        blob.toParamAtIndex(call.parameters(), 1);
        ASSERT_TRUE(failure.failed());
    }
    // The old handle is gone (the ledger would see it live otherwise), and the
    // cell holds what the host gave for the new one: none.
    EXPECT_EQ(call.param(1).cell.blob, nullptr);
    // No value at all, which the host's side keeps apart from an empty BLOB.
    EXPECT_EQ(call.blob(1), std::nullopt);
}

}  // namespace
