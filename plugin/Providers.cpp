/*
 * Function-local statics run each load once, even under concurrent calls; a failed load is not
 * tried again.
 */
#include "Providers.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include "OpenSSLOwners.h"

void loadDefaultProvider() {
    static const ProviderOwner provider(OSSL_PROVIDER_load(nullptr, "default"));
}

void loadLegacyProvider() {
    static const ProviderOwner provider = [] {
        ProviderOwner legacy(OSSL_PROVIDER_load(nullptr, "legacy"));
        // Errors left queued here could be mistaken for a later call's.
        if (!legacy) ERR_clear_error();
        return legacy;
    }();
}
