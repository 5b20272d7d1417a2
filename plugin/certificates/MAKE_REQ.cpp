#include <climits>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Certificates.h"
#include "Digests.h"
#include "KeyPairs.h"
#include "KeyPem.h"
#include "OpenSSLOwners.h"
#include "PemCapture.h"
#include "WholeText.h"

namespace {

// Each non-empty pair becomes a relative distinguished name of its own, in
// array order. Arrays of different sizes give an empty subject. A name or a
// value that the library refuses is simply left out, and so is one that
// would not reach it whole (a U+0000 or an unpaired surrogate in it).
void addSubject(X509_NAME* subject, ARRAY_TEXT& names, ARRAY_TEXT& values) {
    if (names.getSize() != values.getSize()) return;
    for (uint32_t i = 0; i < names.getSize(); ++i) {
        CUTF8String name;
        CUTF8String value;
        if (!copyWholeUTF8StringAtIndex(names, i, name) || !copyWholeUTF8StringAtIndex(values, i, value)) continue;
        if (name.empty() || value.empty() || value.size() > INT_MAX) continue;
        X509_NAME_add_entry_by_txt(subject, name.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0);
    }
}

}  // namespace

void MAKE_REQ(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
              C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText) {
    makeRequest(digestCode, keyBits, names, values, requestText, publicKeyText, privateKeyText, nullptr);
}

void MAKE_REQ(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
              C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText, RequestMade& made) {
    makeRequest(digestCode, keyBits, names, values, requestText, publicKeyText, privateKeyText, nullptr, &made);
}

void makeRequest(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
                 C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText,
                 const RequestAddition& beforeSigning, RequestMade* made) {
    makeRequestForKey(digestCode, generateKeyPair({pwfacts::KeyAlgorithm::Rsa, keyBits.getIntValue()}), names, values,
                      requestText, publicKeyText, privateKeyText, beforeSigning, made);
}

void makeRequestForKey(C_LONGINT& digestCode, PkeyOwner key, ARRAY_TEXT& names, ARRAY_TEXT& values,
                       C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText,
                       const RequestAddition& beforeSigning, RequestMade* made) {
    const EVP_MD* digest = digestForCode(digestCode.getIntValue());
    if (!key) return;

    RequestOwner request(X509_REQ_new());
    if (!request || !X509_REQ_set_version(request.get(), 0)) return;

    addSubject(X509_REQ_get_subject_name(request.get()), names, values);

    EVP_PKEY* pair = key.get();
    setPemText(publicKeyText, publicKeyPem(pair));
    setPemText(privateKeyText, privateKeyPem(pair));

    if (made && privateKeyText.getUTF16Length() > 0 && EVP_PKEY_up_ref(key.get())) made->key.reset(key.get());

    if (beforeSigning && !beforeSigning(request.get())) return;
    // Without a digest the library would pick one of its own; that is no
    // signature with the digest asked for. X509_REQ_sign's own steps, with a
    // context of ours that the certificate can be signed with again.
    DigestContextOwner signer(EVP_MD_CTX_new());
    if (signer && X509_REQ_set_pubkey(request.get(), key.get()) && digest != nullptr &&
        EVP_DigestSignInit(signer.get(), nullptr, digest, nullptr, key.get()) > 0 &&
        X509_REQ_sign_ctx(request.get(), signer.get()) > 0) {
        X509_REQ* signedRequest = request.get();
        capturePem(requestText, [signedRequest](BIO* bio) { return PEM_write_bio_X509_REQ(bio, signedRequest); });
        if (made && requestText.getUTF16Length() > 0) {
            made->request = std::move(request);
            made->signer = std::move(signer);
        }
    }
}
