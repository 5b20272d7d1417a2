#include <climits>
#include <string>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "4DPlugin.h"
#include "AcmeKeys.h"
#include "AcmeLimits.h"
#include "AcmeText.h"
#include "AltNames.h"
#include "ARRAY_TEXT.h"
#include "KeyPairs.h"
#include "KeyPem.h"
#include "OpenSSLOwners.h"

namespace {

// The order's names (elements 1 on): a host name as it is, or with "DNS:"
// or "IP:" before it; null when there are none, too many, or one is refused.
GeneralNamesOwner orderNames(const ARRAY_TEXT& names) {
    if (names.getSize() < 2 || names.getSize() - 1 > pwfacts::kAcmeMaxNames) return nullptr;
    GeneralNamesOwner all(GENERAL_NAMES_new());
    if (!all) return nullptr;
    for (uint32_t i = 1; i < names.getSize(); ++i) {
        CUTF8String name;
        names.copyUTF8StringAtIndex(name, i);
        if (!name.starts_with("DNS:") && !name.starts_with("IP:")) name.insert(0, "DNS:");
        GeneralNameOwner parsed = altNameFromText(name);
        if (!parsed || !sk_GENERAL_NAME_push(all.get(), parsed.get())) return nullptr;
        parsed.release();
    }
    return all;
}

// The request finalize takes: the names in its extension request, the first
// host name as its common name where it fits one (64 characters), signed
// with SHA-256 (SHA-384 for a P-384 key); its DER. Empty on any failure.
std::string requestDer(GENERAL_NAMES* names, EVP_PKEY* key) {
    RequestOwner request(X509_REQ_new());
    if (!request || !X509_REQ_set_version(request.get(), 0)) return {};
    const GENERAL_NAME* first = sk_GENERAL_NAME_value(names, 0);
    if (first->type == GEN_DNS && ASN1_STRING_length(first->d.dNSName) <= 64)
        if (!X509_NAME_add_entry_by_NID(X509_REQ_get_subject_name(request.get()), NID_commonName, MBSTRING_ASC,
                                        ASN1_STRING_get0_data(first->d.dNSName),
                                        ASN1_STRING_length(first->d.dNSName), -1, 0))
            return {};
    STACK_OF(X509_EXTENSION)* made = nullptr;
    const int added = X509V3_add1_i2d(&made, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
    const ExtensionStackOwner extensions(made);
    const EVP_MD* digest = jwsAlgorithm(key) == "ES384" ? EVP_sha384() : EVP_sha256();
    if (added != 1 || !X509_REQ_add_extensions(request.get(), extensions.get()) ||
        !X509_REQ_set_pubkey(request.get(), key) || X509_REQ_sign(request.get(), key, digest) <= 0)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_X509_REQ(request.get(), &der);
    // Owned before the copy, which may throw when memory runs out.
    const BytesOwner owned(der);
    if (length <= 0) return {};
    return std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
}

}  // namespace

void ACME_CSR(ResultSlot, ParameterArray params) {
    ARRAY_TEXT names;
    C_TEXT kindText;
    C_TEXT givenKeyText;
    C_TEXT csrText;
    C_TEXT privateKeyText;
    names.fromParamAtIndex(params, 1);
    kindText.fromParamAtIndex(params, 2);
    givenKeyText.fromParamAtIndex(params, 3);

    if (GeneralNamesOwner parsed = orderNames(names)) {
        // A key given is used as it is; none given, one of the kind is made.
        PkeyOwner key;
        std::string kind;
        if (givenKeyText.getUTF16Length() > 0)
            key = readAcmeKey(givenKeyText);
        else if (textWithin(kindText, 16, kind))
            if (const auto wanted = pwfacts::acmeKeyKindFromText(kind)) key = generateKeyPair(*wanted);
        if (key) {
            const std::string der = requestDer(parsed.get(), key.get());
            const std::string pem = der.empty() ? std::string() : privateKeyPem(key.get());
            if (!pem.empty()) {
                setText(csrText, base64Url(der));
                setText(privateKeyText, pem);
            }
        }
    }

    ERR_clear_error();
    csrText.toParamAtIndex(params, 4);
    privateKeyText.toParamAtIndex(params, 5);
}
