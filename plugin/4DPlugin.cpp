#include "4DPlugin.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include "OpenSSLOwners.h"

namespace {
using ProviderOwner = std::unique_ptr<OSSL_PROVIDER, OpenSSLDeleter<OSSL_PROVIDER_unload>>;
}

void PluginMain(int32_t selector, PA_ParameterArray params, PA_ResultSlot result) {
    // The host must never see an exception; a command that throws simply ends.
    try {
        CommandDispatcher(selector, result, params);
    } catch (...) {
    }
}

void CommandDispatcher(int32_t selector, PA_ResultSlot result, PA_ParameterArray params) {
    switch (selector) {
        case kInitPlugin:
        case kServerInitPlugin:
            OnStartup();
            break;
        case kCloseProcess:
            break;  // no per-process resources
        case 1:
            P12_TO_PEM(result, params);
            break;
        case 2:
            MAKE_CERTIFICATE(result, params);
            break;
        default:
            break;
    }
}

void OnStartup() {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);

    // Old PKCS#12 files use ciphers that OpenSSL 3 keeps in its legacy
    // provider. Loading any provider explicitly stops the default one from
    // loading on its own, so both are loaded, once for the process: a second
    // initialisation must not stack further references. A missing legacy
    // module only leaves those ciphers unavailable. The owners give the
    // providers back at exit, before libcrypto's own clean-up.
    static const ProviderOwner defaultProvider(OSSL_PROVIDER_load(nullptr, "default"));
    static const ProviderOwner legacyProvider = [] {
        ProviderOwner legacy(OSSL_PROVIDER_load(nullptr, "legacy"));
        if (!legacy) ERR_clear_error();
        return legacy;
    }();
}
