#include "4DPlugin.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <openssl/crypto.h>

#include "Providers.h"

void PluginMain(PA_long32 selector, PA_PluginParameters params) {
    auto arguments = static_cast<ParameterArray>(params->fParameters);
    auto result = static_cast<ResultSlot>(params->fResult);
    // The host must never see an exception; a command that throws simply ends.
    try {
        CommandDispatcher(selector, result, arguments);
    } catch (...) {
    }
}

void CommandDispatcher(PA_long32 selector, ResultSlot result, ParameterArray params) {
    switch (selector) {
        case kInitPlugin:
        case kServerInitPlugin:
            OnStartup();
            break;
        case kCloseProcess:
            break;  // no per-process resources
        case 1:
            // Loads the legacy provider itself, where a container needs it.
            P12_TO_PEM(result, params);
            break;
        case 2:
            loadLegacyProvider();
            MAKE_CERTIFICATE(result, params);
            break;
        case 3:
            loadLegacyProvider();
            MAKE_SERVER_CERTIFICATE(result, params);
            break;
        case 4:
            loadLegacyProvider();
            MAKE_AUTHORITY(result, params);
            break;
        case 5:
            loadLegacyProvider();
            ISSUE_SERVER_CERTIFICATE(result, params);
            break;
        case 6:
            // As P12_TO_PEM, on need.
            P12_TO_PEM_CHAIN(result, params);
            break;
        case 7:
            // Written with the algorithms of the default provider alone.
            PEM_TO_P12(result, params);
            break;
        case 8:
            loadLegacyProvider();
            MAKE_TLS_CERTIFICATE(result, params);
            break;
        case 9:
            loadLegacyProvider();
            MAKE_TLS_AUTHORITY(result, params);
            break;
        case 10:
            loadLegacyProvider();
            ISSUE_TLS_CERTIFICATE(result, params);
            break;
        case 11:
            loadLegacyProvider();
            ISSUE_REQUESTED_CERTIFICATE(result, params);
            break;
        case 12:
            ACME_KEY(result, params);
            break;
        case 13:
            ACME_JWS(result, params);
            break;
        case 14:
            ACME_KEY_AUTHORIZATION(result, params);
            break;
        case 15:
            ACME_CSR(result, params);
            break;
        default:
            break;
    }
}

void OnStartup() {
    // No configuration file is ever read: the first call marks libcrypto's
    // configuration step done before anything (a provider load included)
    // could run it, so neither openssl.cnf nor OPENSSL_CONF can change what
    // the commands do or load a module into the host.
    //
    // The start-up's three requests (ciphers and digests, then each alone),
    // each with that flag; libcrypto takes a repeated request as done, so
    // the last two cost nothing.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_ADD_ALL_CIPHERS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);

    // The providers are loaded once for the process (Providers.h). The
    // owners give them back at exit, before libcrypto's own clean-up.
#ifndef _WIN32
    // Here (unlike the Windows DLL, which carries its own) libcrypto is the
    // process's shared library: giving the providers back when the host
    // unloads the plug-in would leave the whole process no algorithms (the
    // default provider never loads on its own again). So once started the
    // plug-in stays loaded, and the owners run only at exit.
    static const bool pinned = [] {
        Dl_info self;
        return dladdr(reinterpret_cast<void*>(&OnStartup), &self) && self.dli_fname &&
               dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }();
    (void)pinned;
#endif
    loadDefaultProvider();
}
