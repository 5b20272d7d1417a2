/*
 * Builds a signed request that carries the alternative names as an extension. They are added
 * through a callback that makeRequestForKey runs after filling in the subject and before signing,
 * so the signature covers them. The functions taking made also keep the key, the request and the
 * signing context for the certificate step.
 */
#include <openssl/x509v3.h>

#include "AltNames.h"
#include "Certificates.h"
#include "KeyPairs.h"

namespace {

// The alternative names (elements 1 on) in an extension request.
RequestAddition altNamesAddition(ARRAY_TEXT& altNames) {
    // The array is captured by reference, so the callback must run while the caller's altNames
    // lives; it does, before makeRequest or makeRequestForKey returns.
    return [&altNames](X509_REQ* request) {
        GeneralNamesOwner parsed = altNamesFromArray(altNames);
        // By now makeRequestForKey has set both key texts, so a failure here leaves only the
        // request text unwritten.
        if (!parsed) return false;
        // With no subject the alternative names are the only
        // identity, and RFC 5280 has them marked critical.
        const int critical = X509_NAME_entry_count(X509_REQ_get_subject_name(request)) == 0;
        // Starting from null makes X509V3_add1_i2d allocate the stack, which extensions then owns
        // and frees.
        STACK_OF(X509_EXTENSION)* made = nullptr;
        const int added = X509V3_add1_i2d(&made, NID_subject_alt_name, parsed.get(), critical, X509V3_ADD_DEFAULT);
        const ExtensionStackOwner extensions(made);
        return added == 1 && X509_REQ_add_extensions(request, extensions.get()) == 1;
    };
}

}  // namespace

void MAKE_SERVER_REQ(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
                     ARRAY_TEXT& altNames, C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText) {
    makeRequest(digestCode, keyBits, names, values, requestText, publicKeyText, privateKeyText,
                altNamesAddition(altNames));
}

void MAKE_SERVER_REQ(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
                     ARRAY_TEXT& altNames, C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText,
                     RequestMade& made) {
    makeServerRequest(digestCode, generateKeyPair({pwfacts::KeyAlgorithm::Rsa, keyBits.getIntValue()}), names, values,
                      altNames, requestText, publicKeyText, privateKeyText, made);
}

void makeServerRequest(C_LONGINT& digestCode, PkeyOwner key, ARRAY_TEXT& names, ARRAY_TEXT& values,
                       ARRAY_TEXT& altNames, C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText,
                       RequestMade& made) {
    makeRequestForKey(digestCode, std::move(key), names, values, requestText, publicKeyText, privateKeyText,
                      altNamesAddition(altNames), &made);
}
