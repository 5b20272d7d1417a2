#include <openssl/err.h>

#include "4DPlugin.h"
#include "Certificates.h"

void ISSUE_SERVER_CERTIFICATE(PA_ResultSlot, PA_ParameterArray params) {
    C_TEXT issuerCertificate;
    C_TEXT issuerPrivateKey;
    C_LONGINT digestCode;
    C_LONGINT keyBits;
    C_LONGINT validityDays;
    ARRAY_TEXT names;
    ARRAY_TEXT values;
    ARRAY_TEXT altNames;
    C_TEXT requestText;
    C_TEXT certificateText;
    C_TEXT publicKeyText;
    C_TEXT privateKeyText;

    issuerCertificate.fromParamAtIndex(params, 1);
    issuerPrivateKey.fromParamAtIndex(params, 2);
    digestCode.fromParamAtIndex(params, 3);
    keyBits.fromParamAtIndex(params, 4);
    validityDays.fromParamAtIndex(params, 5);
    names.fromParamAtIndex(params, 6);
    values.fromParamAtIndex(params, 7);
    altNames.fromParamAtIndex(params, 8);

    // An issuer that cannot issue makes nothing at all: no key is generated
    // for a certificate that would not come.
    Authority authority;
    if (readAuthority(issuerCertificate, issuerPrivateKey, authority)) {
        RequestMade made;
        MAKE_SERVER_REQ(digestCode, keyBits, names, values, altNames, requestText, publicKeyText, privateKeyText,
                        made);
        ISSUE_SERVER_CERT(digestCode, validityDays, made, authority, certificateText);
    }

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    requestText.toParamAtIndex(params, 9);
    certificateText.toParamAtIndex(params, 10);
    publicKeyText.toParamAtIndex(params, 11);
    privateKeyText.toParamAtIndex(params, 12);
}
