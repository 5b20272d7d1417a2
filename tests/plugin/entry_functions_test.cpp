#include <climits>
#include <cstdlib>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "4DPlugin.h"
#include "OpenSSLOwners.h"
#include "fixtures/Commands.h"
#include "fixtures/Pkcs12.h"
#include "fixtures/ValuesTest.h"

using pwhost::Call;

namespace {

// What an ignored selector must leave alone: the parameters, the result cell,
// the host's ledger and the kit's callback.
void expectNoEffect(int32_t selector, void (*enter)(int32_t, void*, PA_ResultCell*)) {
    Call call;
    call.addLongint(42);
    call.addText(u"text");
    call.addTextArray(std::vector<std::u16string>{u"e0", u"e1"});
    call.addBlob(std::string_view("blob"));
    const Call4DProcPtr callback = gCall4D;
    auto before = pwhost::ledger().snapshot();
    PA_ResultCell cell = 0x0123456789ABCDEFull;

    enter(selector, call.parameters(), &cell);

    EXPECT_EQ(cell, 0x0123456789ABCDEFull) << selector;
    EXPECT_EQ(gCall4D, callback) << selector;
    EXPECT_TRUE(pwhost::ledger().balancedSince(before)) << selector;
    EXPECT_EQ(call.longint(1), 42);
    EXPECT_EQ(call.textUtf16(2), u"text");
    EXPECT_EQ(call.textArrayUtf16(3), (std::vector<std::u16string>{u"e0", u"e1"}));
    EXPECT_EQ(call.blob(4), std::vector<uint8_t>({'b', 'l', 'o', 'b'}));
}

}  // namespace

TEST(PluginEntry, InitialisationSelectorsHandOverTheHostAndStartLibcrypto) {
    for (int32_t selector : {-1, -200}) {
        gCall4D = nullptr;
        PackInitBlock init = pwhost::initBlock();
        init.fCall4D = nullptr;  // the callback taken is fCall4Dex
        PA_ResultCell cell = 77;
        FourDPackex(selector, &init, nullptr, &cell);
        EXPECT_EQ(init.fSupportedVersion, 5120) << selector;
        EXPECT_EQ(gCall4D, pwhost::hostCallback()) << selector;
        EXPECT_EQ(cell, 77u) << selector;
        EXPECT_NE(EVP_get_cipherbyname("aes-256-cbc"), nullptr) << selector;
        EXPECT_NE(EVP_get_digestbyname("sha256"), nullptr) << selector;
        EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "default")) << selector;
    }
}

// A container under one password-based encryption, encrypted with the
// algorithms of a library context of its own, so that this process's
// default one stays as the plug-in leaves it.
std::string containerUnder(int pbe, const char* password) {
    std::unique_ptr<OSSL_LIB_CTX, OpenSSLDeleter<OSSL_LIB_CTX_free>> context(OSSL_LIB_CTX_new());
    const ProviderOwner defaultProvider(OSSL_PROVIDER_load(context.get(), "default"));
    const ProviderOwner legacyProvider(OSSL_PROVIDER_load(context.get(), "legacy"));
    const PkeyOwner key = fixtures::makeRsaKey();
    const CertificateOwner certificate = fixtures::makeCertificate(key.get(), "legacy");
    return fixtures::makeContainer(password, key.get(), certificate.get(), {}, pbe, context.get());
}

// The legacy provider costs a modern container's whole call: it is loaded
// only where a container's cipher is one of its own (or a certificate
// command might need one), and then such a container opens.
TEST(PluginEntry, TheLegacyProviderIsLoadedWhereACommandNeedsIt) {
    const std::string modern = containerUnder(NID_aes_256_cbc, "s3cret");
    const std::string old = containerUnder(NID_pbeWithMD5AndDES_CBC, "s3cret");  // single DES
    ASSERT_FALSE(modern.empty());
    ASSERT_FALSE(old.empty());
    pwhost::Plugin plugin(PELLWICK_BUNDLE);
    ASSERT_EQ(plugin.initialise(kInitPlugin), 5120);
    // Here the plug-in shares the process's libcrypto; a Windows DLL carries
    // its own, with the legacy algorithms built in.
#ifndef _WIN32
    EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
#endif
    EXPECT_NE(fixtures::callP12ToPem(plugin, modern, "s3cret").privateKey.find("BEGIN RSA PRIVATE KEY"),
              std::string::npos);
#ifndef _WIN32
    EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
#endif
    const fixtures::ContainerOutputs opened = fixtures::callP12ToPem(plugin, old, "s3cret");
    EXPECT_NE(opened.certificate.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_NE(opened.privateKey.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
#ifndef _WIN32
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "legacy"));
#endif
}

TEST(PluginEntry, OtherSelectorsHaveNoEffect) {
    pwhost::initialiseLinkedKit(FourDPackex);
    auto throughEntry = [](int32_t selector, void* params, PA_ResultCell* cell) {
        FourDPackex(selector, params, nullptr, cell);
    };
    for (int32_t selector : {-4, 0, fixtures::firstNumberWithoutCommand(), -2, -3, 99, INT32_MIN, INT32_MAX})
        expectNoEffect(selector, throughEntry);
}

TEST(PluginEntry, TheLoadedPluginIgnoresTheSameSelectors) {
    pwhost::Plugin plugin(PELLWICK_BUNDLE);
    static pwhost::Plugin* loaded;
    loaded = &plugin;
    auto throughLoader = [](int32_t selector, void* params, PA_ResultCell* cell) {
        loaded->send(selector, params, cell);
    };
    for (int32_t selector : {-4, 0, fixtures::firstNumberWithoutCommand(), -3}) expectNoEffect(selector, throughLoader);
    EXPECT_EQ(plugin.initialise(kServerInitPlugin), 5120);
    EXPECT_EQ(plugin.initialise(kInitPlugin), 5120);
}

#ifndef _WIN32
namespace {

// Loads the plug-in file, initialises it, unloads it and exits with 0 when
// libcrypto still offers SHA-256.
[[noreturn]] void loadInitialiseAndUnload() {
    const std::string file = std::string(PELLWICK_BUNDLE) + "/Contents/Linux64/pellwick.so";
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) std::_Exit(2);
    auto entry = reinterpret_cast<PA_EntryPoint>(dlsym(library, PA_ENTRY_POINT_NAME));
    PackInitBlock init = pwhost::initBlock();
    entry(kInitPlugin, &init, nullptr, nullptr);
    dlclose(library);
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    const bool available = sha256 != nullptr;
    EVP_MD_free(sha256);
    std::_Exit(available ? 0 : 1);
}

}  // namespace

// The plug-in shares the process's libcrypto. Once it has started it, the
// algorithms must stay for the life of the process, even if the host unloads
// the plug-in. Checked in a fresh process (a threadsafe death test runs the
// program again) whose libcrypto the plug-in is the first to start.
TEST(PluginEntryDeathTest, UnloadingThePluginLeavesTheProcessItsAlgorithms) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadInitialiseAndUnload(), ::testing::ExitedWithCode(0), "");
}
#endif
