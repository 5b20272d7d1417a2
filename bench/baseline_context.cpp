/*
 * Swaps a library context of its own in as the calling thread's default and puts the former one
 * back on destruction. The swap is per thread, so an object has to be destroyed on the thread that
 * made it.
 */
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include "baseline.h"

namespace baseline {

struct ThreadContext::Parts {
    OSSL_LIB_CTX* context = nullptr;
    OSSL_LIB_CTX* previous = nullptr;
    OSSL_PROVIDER* defaultProvider = nullptr;
    OSSL_PROVIDER* legacyProvider = nullptr;
};

ThreadContext::ThreadContext() : parts_(new Parts) {
    parts_->context = OSSL_LIB_CTX_new();
    if (!parts_->context) return;
    parts_->defaultProvider = OSSL_PROVIDER_load(parts_->context, "default");
    parts_->legacyProvider = OSSL_PROVIDER_load(parts_->context, "legacy");
    parts_->previous = OSSL_LIB_CTX_set0_default(parts_->context);
}

ThreadContext::~ThreadContext() {
    if (parts_->context) {
        // The former default goes back first, so the thread no longer refers to the context when
        // it is freed.
        OSSL_LIB_CTX_set0_default(parts_->previous);
        if (parts_->legacyProvider) OSSL_PROVIDER_unload(parts_->legacyProvider);
        if (parts_->defaultProvider) OSSL_PROVIDER_unload(parts_->defaultProvider);
        OSSL_LIB_CTX_free(parts_->context);
    }
    delete parts_;
}

}  // namespace baseline
