#include <openssl/err.h>

#include "4DPlugin.h"
#include "CertificateParameters.h"
#include "Certificates.h"

void ISSUE_SERVER_CERTIFICATE(ResultSlot, ParameterArray params) {
    C_TEXT issuerCertificate;
    C_TEXT issuerPrivateKey;
    SubjectParameters in;
    ARRAY_TEXT altNames;
    CertificateTexts out;
    issuerCertificate.fromParamAtIndex(params, 1);
    issuerPrivateKey.fromParamAtIndex(params, 2);
    in.fromParamsAt(params, 3);
    altNames.fromParamAtIndex(params, 8);

    // An issuer that cannot issue makes nothing at all: no key is generated
    // for a certificate that would not come.
    Authority authority;
    if (readAuthority(issuerCertificate, issuerPrivateKey, authority)) {
        RequestMade made;
        MAKE_SERVER_REQ(in.digestCode, in.key, in.names, in.values, altNames, out.requestText, out.publicKeyText,
                        out.privateKeyText, made);
        ISSUE_SERVER_CERT(in.digestCode, in.validityDays, made, authority, out.certificateText);
    }

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    out.toParamsAt(params, 9);
}
