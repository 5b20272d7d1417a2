/*
 * Issues a certificate for a request the caller already holds: six input parameters are read, the
 * issuer's texts become an authority that signs, and the result goes to parameter 7.
 */
#include <openssl/err.h>

#include "4DPlugin.h"
#include "CertificateParameters.h"
#include "Certificates.h"

void ISSUE_REQUESTED_CERTIFICATE(ResultSlot, ParameterArray params) {
    C_TEXT issuerCertificate;
    C_TEXT issuerPrivateKey;
    C_TEXT requestText;
    C_LONGINT digestCode;
    C_LONGINT validityDays;
    C_TEXT useText;
    C_TEXT certificateText;
    issuerCertificate.fromParamAtIndex(params, 1);
    issuerPrivateKey.fromParamAtIndex(params, 2);
    requestText.fromParamAtIndex(params, 3);
    digestCode.fromParamAtIndex(params, 4);
    validityDays.fromParamAtIndex(params, 5);
    useText.fromParamAtIndex(params, 6);

    Authority authority;
    // An unknown use text short-circuits here, before the issuer's texts are parsed.
    if (const auto use = certificateUse(useText); use && readAuthority(issuerCertificate, issuerPrivateKey, authority))
        ISSUE_REQUESTED_CERT(digestCode, validityDays, *use, requestText, authority, certificateText);

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    // Reached on every path, so parameter 7 is overwritten even when nothing was issued.
    certificateText.toParamAtIndex(params, 7);
}
