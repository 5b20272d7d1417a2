#include <openssl/err.h>

#include "4DPlugin.h"
#include "CertificateParameters.h"
#include "Certificates.h"
#include "KeyPairs.h"

void ISSUE_TLS_CERTIFICATE(ResultSlot, ParameterArray params) {
    C_TEXT issuerCertificate;
    C_TEXT issuerPrivateKey;
    KeyedSubjectParameters in;
    ARRAY_TEXT altNames;
    C_TEXT useText;
    CertificateTexts out;
    issuerCertificate.fromParamAtIndex(params, 1);
    issuerPrivateKey.fromParamAtIndex(params, 2);
    in.fromParamsAt(params, 3);
    altNames.fromParamAtIndex(params, 8);
    useText.fromParamAtIndex(params, 9);

    // As in ISSUE_SERVER_CERTIFICATE: an issuer that cannot issue, a kind or
    // a use that names none, make nothing at all.
    const auto kind = in.kind();
    const auto use = certificateUse(useText);
    Authority authority;
    if (kind && use && readAuthority(issuerCertificate, issuerPrivateKey, authority)) {
        RequestMade made;
        makeServerRequest(in.digestCode, generateKeyPair(*kind), in.names, in.values, altNames, out.requestText,
                          out.publicKeyText, out.privateKeyText, made);
        issueTlsCertificate(in.digestCode, in.validityDays, *use, made, &authority, out.certificateText);
    }

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    out.toParamsAt(params, 10);
}
