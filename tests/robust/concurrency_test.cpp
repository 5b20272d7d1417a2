// The commands called from several threads at once, as a host's preemptive
// processes would: the plug-in keeps nothing between calls, so every call
// must give exactly what it gives alone. Run under ThreadSanitizer (the tsan
// preset) this also holds the host's shared parts (the ledger, the table of
// services, the loaded plug-in) to being safe for that.
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/Chains.h"
#include "fixtures/Commands.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12.h"
#include "fixtures/Pkcs12Reference.h"
#include "fixtures/ServerCertificate.h"
#include "fixtures/HostTest.h"
#include "fixtures/Platform.h"
#include "variables/Pointers.h"

namespace {

// The first test makes 8 × 50 = 400 calls in all. The second halves the count per thread to 25,
// which gives 200.
constexpr int kThreads = 8;
constexpr int kCallsPerThread = 50;

// Holds every thread until all have arrived, then lets them go at once.
// Not std::latch: MinGW's libstdc++ 12 waits for a latch on a shared table
// of condition variables, and under Wine one thread in some hundreds of runs
// never saw the count reach zero and waited on after the others had ended.
class StartGate {
public:
    // expected must be the exact number of threads that will call arriveAndWait(). With fewer
    // arrivals the waiting threads never go on. The gate serves once, since nothing sets the count
    // back.
    explicit StartGate(int expected) : waiting_(expected) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count changes only under the mutex, so exactly one thread sees it reach zero. With 8
        // expected, the first seven wait and the eighth wakes them and returns without waiting
        // itself.
        if (--waiting_ == 0) {
            open_.notify_all();
            return;
        }
        // Waiting releases the mutex, which is what lets the remaining threads arrive. The
        // condition is tested again after every wake-up, so a spurious one does not let a thread
        // through early.
        open_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    int waiting_;
};

// A container with what P12_TO_PEM must give for it, worked out here with
// libcrypto before any thread starts.
struct ContainerCase {
    std::string der;
    std::string password;
    std::string certificate;  // expected outputs; empty when nothing can be read
    std::string key;
};

// Writes the key unencrypted in the traditional RSA form (label RSA PRIVATE KEY), because p12Call
// compares the command's key output with this text character for character.
std::string rsaKeyPem(EVP_PKEY* key) {
    BioOwner bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_RSAPrivateKey(bio.get(), EVP_PKEY_get0_RSA(key), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // data points into memory the BIO owns, so the bytes are copied into the returned string
    // before bio is freed at the end of the function.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// Gives five cases: indexes 0 to 2 open with their password, the last of them an empty one, and
// indexes 3 and 4 must fail. The threads only read the finished list, so it needs no lock.
std::vector<ContainerCase> containerCases() {
    std::vector<ContainerCase> cases;
    for (const char* password : {"first", "zweite", ""}) {
        PkeyOwner key = fixtures::makeRsaKey(512);
        CertificateOwner certificate = fixtures::makeCertificate(key.get(), std::string("concurrent ") + password);
        std::string der = fixtures::makeContainer(password, key.get(), certificate.get());
        cases.push_back({der, password, fixtures::toPem(certificate.get()), rsaKeyPem(key.get())});
    }
    // The bytes are those of the container made with "first", so the password is the only thing
    // wrong here. The next case has bytes that are no container under a password that is good
    // elsewhere.
    cases.push_back({cases[0].der, "wrong password", "", ""});
    cases.push_back({"not a container at all", "first", "", ""});
    return cases;
}

class ConcurrentCalls : public pwtest::PluginTest {};

// Errors are gathered per call and reported once the threads are joined.
class Problems {
public:
    // Called from all threads at once, hence the lock. all() and size() read the list without it,
    // so they may be called only after the threads have been joined.
    void add(const std::string& what) {
        std::lock_guard lock(mutex_);
        list_.push_back(what);
    }
    std::string all() const {
        std::ostringstream out;
        for (const std::string& p : list_) out << p << "\n";
        return out.str();
    }
    size_t size() const { return list_.size(); }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
};

// kThreads threads started at once, each running body(t), joined.
void allAtOnce(const std::function<void(int)>& body) {
    // The gate lives on this stack frame and the threads hold it by reference, as they do body.
    // Both stay valid because the function does not return before every thread is joined.
    StartGate start(kThreads);
    std::vector<std::thread> threads;
    // t is captured by value: the loop goes on changing it while threads already started are
    // running, and each thread needs its own number.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arriveAndWait();  // all at once
            body(t);
        });
    // Besides keeping the captured references alive, joining makes everything the threads wrote
    // visible to the caller, which is why the tests can then read Problems without a lock.
    for (std::thread& thread : threads) thread.join();
}

// Parameters are counted from 1 in the order they are added: container, password, certificate,
// key. The outputs are therefore texts 3 and 4. The Call belongs to this thread alone; what the
// threads share is the plug-in, the cases and the list of problems.
void p12Call(pwhost::Plugin& plugin, const ContainerCase& c, const std::string& where, Problems& problems) {
    pwhost::Call call;
    call.addBlob(c.der);
    call.addText(c.password);
    // The outputs start out non-empty on purpose. For the two cases that cannot be read the
    // expected text is empty, so a command that merely left the host's text standing would be
    // reported.
    call.addText("host's certificate");
    call.addText("host's key");
    call.run(plugin, "P12_TO_PEM");
    if (call.text(3) != c.certificate) problems.add(where + ": certificate differs:\n" + call.text(3));
    if (call.text(4) != c.key) problems.add(where + ": key differs:\n" + call.text(4));
}

// Nothing is compared with a fixed text here. The four outputs are read back and checked against
// each other and against the inputs, so parts that come from two different calls would not fit
// together.
void makeCertificateCall(pwhost::Plugin& plugin, int digest, int days, const std::string& commonName,
                         const std::string& where, Problems& problems) {
    pwhost::Call call;
    call.addLongint(digest);
    call.addLongint(512);
    call.addLongint(days);
    call.addTextArray(std::vector<std::string>{"CN", "O"});
    call.addTextArray(std::vector<std::string>{commonName, "Pellwick"});
    // Three numbers and two arrays come first, so these four outputs are parameters 6 to 9.
    for (int i = 0; i < 4; ++i) call.addText("host's text");
    call.run(plugin, "MAKE_CERTIFICATE");

    RequestOwner request = fixtures::readRequest(call.text(6));
    CertificateOwner certificate = fixtures::readCertificate(call.text(7));
    PkeyOwner publicKey = fixtures::readRsaPublicKey(call.text(8));
    PkeyOwner privateKey = fixtures::readPrivateKey(call.text(9));
    // The checks below use all four objects, so one that cannot be read ends the function here.
    // The message carries a digit for each in the order tested: 1101 means that only the public
    // key failed to read.
    if (!request || !certificate || !publicKey || !privateKey) {
        problems.add(where + ": an output does not read back: " + std::to_string(bool(request)) +
                     std::to_string(bool(certificate)) + std::to_string(bool(publicKey)) + std::to_string(bool(privateKey)));
        return;
    }
    const std::vector<fixtures::NameEntry> subject = {{NID_commonName, commonName, V_ASN1_UTF8STRING, 0},
                                                      {NID_organizationName, "Pellwick", V_ASN1_UTF8STRING, 1}};
    if (X509_REQ_verify(request.get(), publicKey.get()) != 1) problems.add(where + ": the request does not verify");
    if (fixtures::nameEntries(X509_REQ_get_subject_name(request.get())) != subject)
        problems.add(where + ": the request's subject differs");
    // The certificate is self-signed, so its issuer must equal its subject, and both must be the
    // names passed in by this very call.
    if (fixtures::nameEntries(X509_get_subject_name(certificate.get())) != subject ||
        fixtures::nameEntries(X509_get_issuer_name(certificate.get())) != subject)
        problems.add(where + ": the certificate's subject or issuer differs");
    // X509_verify needs only the public half, which the private key also contains. Success shows
    // that the private key output matches the certificate's signature, and the second test ties
    // the public key output to the same pair.
    if (X509_verify(certificate.get(), privateKey.get()) != 1 || EVP_PKEY_eq(publicKey.get(), privateKey.get()) != 1)
        problems.add(where + ": the keys and the certificate do not belong together");
    // Exact to the second: 1 day must give 86400 and 50 days 4320000.
    if (fixtures::secondsBetween(X509_get0_notBefore(certificate.get()), X509_get0_notAfter(certificate.get())) !=
        days * 86400LL)
        problems.add(where + ": the validity is not " + std::to_string(days) + " days");
}

void makeServerCertificateCall(pwhost::Plugin& plugin, int digest, int days, const std::string& host,
                               const std::string& where, Problems& problems) {
    // A third array, the alternative names, comes before the outputs in this command, so they are
    // parameters 7 to 10 rather than 6 to 9.
    pwhost::Call call;
    call.addLongint(digest);
    call.addLongint(512);
    call.addLongint(days);
    call.addTextArray(std::vector<std::string>{"", "CN"});
    call.addTextArray(std::vector<std::string>{"", host});
    std::vector<std::string> altNames = {"", "DNS:" + host, "IP:::1"};
    // Holds no counterpart for the empty first element of altNames. The address ::1 is expected in
    // its binary form of 16 bytes: fifteen zeros, then a one.
    std::vector<fixtures::AltName> expected = {{GEN_DNS, host}, {GEN_IPADD, std::string(15, '\0') + "\x01"}};
    if (fixtures::loadedPlatform().convertsUnicodeHostNames) {
        // The A-label conversion too, whose library the first such calls open at once.
        altNames.push_back("DNS:" + host + ".bücher.test");
        // Only the label with the umlaut changes, bücher becoming xn--bcher-kva; the host name in
        // front is plain ASCII and stays as it is.
        expected.push_back({GEN_DNS, host + ".xn--bcher-kva.test"});
    }
    call.addTextArray(altNames);
    for (int i = 0; i < 4; ++i) call.addText("host's text");
    call.run(plugin, "MAKE_SERVER_CERTIFICATE");
    const std::string found =
        fixtures::serverOutputProblems(call.text(7), call.text(8), call.text(9), call.text(10), expected);
    if (!found.empty()) problems.add(where + ": " + found);
    CertificateOwner certificate = fixtures::readCertificate(call.text(8));
    // The validity is an hour longer than the days asked for, so 1 day must give 86400 + 3600 =
    // 90000 seconds. A certificate that did not read back skips this test instead of passing a
    // null pointer on.
    if (certificate && fixtures::secondsBetween(X509_get0_notBefore(certificate.get()),
                                                X509_get0_notAfter(certificate.get())) != days * 86400LL + 3600)
        problems.add(where + ": the validity is not " + std::to_string(days) + " days and the hour before");
}

TEST_F(ConcurrentCalls, EveryCallGivesWhatItGivesAlone) {
    const std::vector<ContainerCase> containers = containerCases();
    // Digests a 512-bit key can sign with: SHA-1, SHA-224, SHA-256, RIPEMD-160.
    const int digests[] = {1, 2, 3, 7};
    // Fetched once before the threads start, so that they share one reference and none of them
    // calls plugin() itself.
    pwhost::Plugin& loaded = plugin();
    Problems problems;
    allAtOnce([&](int t) {
        for (int i = 0; i < kCallsPerThread; ++i) {
            const std::string where = "thread " + std::to_string(t) + " call " + std::to_string(i);
            char commonName[32];
            // A name such as t3-17 is unique to one call. If a result strayed into another call,
            // the subject would no longer match there.
            std::snprintf(commonName, sizeof commonName, "t%d-%d", t, i);
            // Even sums of t and i go to the container command and odd ones to the two certificate
            // commands, so neighbouring threads are usually in different commands at the same
            // moment. The sums 0, 2, 4, 6, 8 pick containers 0, 2, 4, 1, 3, which reaches all
            // five.
            if ((t + i) % 2 == 0) {
                p12Call(loaded, containers[static_cast<size_t>(t + i) % containers.size()], where, problems);
            } else if ((t + i) % 4 == 1) {
                makeCertificateCall(loaded, digests[(t + i) / 2 % 4], 1 + i, commonName, where, problems);
            } else {
                // The sums that arrive here are 3, 7, 11, 15 and so on. Divided by 4 they give 0,
                // 1, 2, 3, so each digest has its turn. The validity of 1 + i days is never zero.
                makeServerCertificateCall(loaded, digests[(t + i) / 4 % 4], 1 + i, commonName, where, problems);
            }
        }
    });
    EXPECT_EQ(problems.size(), 0u) << problems.all();
}

// Commands 6 to 8 the same way: a whole container, a container written (and
// opened again here), an ECDSA server certificate.
TEST_F(ConcurrentCalls, TheKeysAndContainersOfTodayToo) {
    const fixtures::Issued root = fixtures::makeIssued("Concurrent Root", true, nullptr, fixtures::makeRsaKey(512));
    // The leaf has an EC key but is signed by the root's RSA key. The threads never touch these
    // objects, only the texts and the container made from them before the start.
    const fixtures::Issued leaf = fixtures::makeIssued("concurrent.test", false, &root, fixtures::makeEcKey());
    const std::string certificate = fixtures::toPem(leaf.certificate.get());
    const std::string chain = fixtures::toPem(root.certificate.get());
    const std::string container =
        fixtures::makeContainer("concurrent", leaf.key.get(), leaf.certificate.get(), {root.certificate.get()});
    BioOwner keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), leaf.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* keyData = nullptr;
    const std::string key(keyData, static_cast<size_t>(BIO_get_mem_data(keyBio.get(), &keyData)));
    pwhost::Plugin& loaded = plugin();
    Problems problems;
    allAtOnce([&](int t) {
        for (int i = 0; i < kCallsPerThread / 2; ++i) {
            const std::string where = "thread " + std::to_string(t) + " call " + std::to_string(i);
            // In the first round threads 0, 3 and 6 read a container, 1, 4 and 7 write one, and 2
            // and 5 make a certificate, so all three commands overlap from the beginning.
            switch ((t + i) % 3) {
                case 0: {
                    const fixtures::WholeContainerOutputs out =
                        fixtures::callP12ToPemChain(loaded, container, "concurrent");
                    if (out.certificate != certificate || out.privateKey != key || out.chain != chain)
                        problems.add(where + ": the whole container differs");
                    break;
                }
                case 1: {
                    // The password contains the thread and call numbers, so a container handed
                    // back to the wrong call would not open with it.
                    fixtures::ContainerInputs in{certificate, key, chain, "written " + where, "", 16, (t + i) % 2};
                    const fixtures::p12::Reference opened =
                        fixtures::p12::referenceOpen(fixtures::callPemToP12(loaded, in), in.password.c_str());
                    // The written container is judged by what it holds once opened, not by its
                    // bytes. The chain must hold one certificate, the root.
                    if (opened.certificate != certificate || opened.anyKey != key || opened.chain.size() != 1)
                        problems.add(where + ": the container written does not open to what went in");
                    break;
                }
                default: {
                    fixtures::KeyedSubject named;
                    named.values = {"", "host" + std::to_string(t)};
                    const fixtures::CertificateOutputs out = fixtures::callTlsCertificate(
                        loaded, named, {"", "DNS:host" + std::to_string(t) + ".test"}, "server");
                    // The host name differs from thread to thread, so a certificate delivered to
                    // another thread shows up as a wrong alternative name. The key is expected to
                    // be an EC one here.
                    const std::string found = fixtures::serverOutputProblems(
                        out.request, out.certificate, out.publicKey, out.privateKey,
                        {{GEN_DNS, "host" + std::to_string(t) + ".test"}}, nullptr, {EVP_PKEY_EC, false});
                    if (!found.empty()) problems.add(where + ": " + found);
                }
            }
        }
    });
    EXPECT_EQ(problems.size(), 0u) << problems.all();
}

// What the host keeps for all its processes at once, used from every thread
// the way the plug-in's wrappers use it, through the kit's PA_ functions: one picture shared by all (retained,
// read and released), pictures of their own, named variables read through
// pointers, texts, handles and arrays, all in the one ledger.
TEST_F(ConcurrentCalls, TheHostsSharedStoresStaySound) {
    // Done on the main thread, ahead of the first PA_ call and before any other thread exists.
    pwhost::initialiseLinkedKit(FourDPackex);
    const std::string bytes = "shared picture bytes";
    PA_Picture shared = pwhost::createPictureForTest({{".png", bytes}});
    // Set once before the start and only read by the threads, so every read must give 42 while
    // other entries of the same store are being changed.
    pwhost::setVariable("robust shared", [] {
        PA_Variable v = pwhost::createVariable(eVK_Longint);
        v.uValue.fLongint = 42;
        return v;
    }());
    Problems problems;
    StartGate start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread writes a variable of its own name. They contend for the store but not
            // for the value, so a thread must read back exactly the i it has just set.
            const std::string own = "robust thread " + std::to_string(t);
            start.arriveAndWait();
            for (int i = 0; i < 200; ++i) {
                // Each round takes a reference to the shared picture and gives it back, 8 × 200 =
                // 1600 times in all. A count not updated atomically would be off at the end, or
                // would free the picture while others still read it.
                PA_Picture reference = PA_DuplicatePicture(shared, 1);
                PA_Handle data = PA_NewHandle(0);
                PA_GetPictureData(reference, 1, data);
                if (pwhost::handleBytes(data) != std::vector<uint8_t>(bytes.begin(), bytes.end()))
                    problems.add(own + ": the shared picture's bytes differ");
                PA_DisposeHandle(data);
                PA_Picture copy = PA_DuplicatePicture(reference, 0);
                // The reference goes first and the copy after it, so the copy has to stand on its
                // own once the reference is released.
                PA_DisposePicture(reference);
                PA_DisposePicture(copy);

                PA_Variable value = PA_CreateVariable(eVK_Longint);
                value.uValue.fLongint = i;
                pwhost::setVariable(own, value);
                PointerBlock mine = pwhost::pointerToVariable(own);
                PointerBlock common = pwhost::pointerToVariable("robust shared");
                PA_Variable read = PA_GetPointerValue(&mine);
                PA_Variable readCommon = PA_GetPointerValue(&common);
                if (read.uValue.fLongint != i || readCommon.uValue.fLongint != 42)
                    problems.add(own + ": a named variable reads wrong");
                PA_ClearVariable(&read);
                PA_ClearVariable(&readCommon);

                PA_Variable array = PA_CreateVariable(eVK_ArrayUnicode);
                PA_ResizeArray(&array, 3);
                const std::u16string units = u"element";
                PA_Unistring text = PA_CreateUnistring(reinterpret_cast<PA_Unichar*>(const_cast<char16_t*>(units.c_str())));
                PA_SetStringInArray(array, 2, &text);
                PA_ClearVariable(&array);
            }
            pwhost::removeVariable(own);
        });
    }
    for (std::thread& thread : threads) thread.join();
    pwhost::removeVariable("robust shared");
    // Valid only after the joins: every reference taken in the loops has been released, which
    // leaves the one from createPictureForTest, disposed of on the next line.
    EXPECT_EQ(pwhost::pictureReferenceCount(shared), 1u);
    PA_DisposePicture(shared);
    EXPECT_EQ(problems.size(), 0u) << problems.all();
}

// The declaration the host reads says so.
TEST(ConcurrentCallsDeclaration, EveryCommandIsDeclaredThreadSafe) {
    std::ifstream file(pwtest::bundlePath() / "Contents" / "Resources" / "manifest.json");
    ASSERT_TRUE(file) << "no manifest in " << pwtest::bundlePath();
    std::stringstream text;
    text << file.rdbuf();
    const nlohmann::json manifest = nlohmann::json::parse(text.str());
    const auto commands = manifest.find("commands");
    // An empty list is refused too, since the loop below would then check nothing and the test
    // would pass.
    ASSERT_TRUE(commands != manifest.end() && commands->is_array() && !commands->empty());
    for (const nlohmann::json& command : *commands) {
        const auto syntax = command.find("syntax");
        const auto threadSafe = command.find("threadSafe");
        // Set before the checks so that a failure names its command. A question mark stands in
        // when syntax is missing or is not a string.
        SCOPED_TRACE(syntax != command.end() && syntax->is_string() ? syntax->get<std::string>() : "?");
        ASSERT_TRUE(threadSafe != command.end());
        EXPECT_EQ(threadSafe->type(), nlohmann::json::value_t::boolean);
        // The type is tested first because get<bool>() throws on any other type. The text "true"
        // or the number 1 therefore fails as an ordinary expectation, and the loop goes on to the
        // next command.
        EXPECT_TRUE(threadSafe->is_boolean() && threadSafe->get<bool>());
    }
}

}  // namespace
