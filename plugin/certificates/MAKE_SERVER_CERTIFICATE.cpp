/*
 * Makes a key and a signed request carrying the alternative names, then self-signs a certificate
 * from the same objects, passed on in made; without a request in made, no certificate is issued.
 */
#include <openssl/err.h>

#include "4DPlugin.h"
#include "CertificateParameters.h"
#include "Certificates.h"

void MAKE_SERVER_CERTIFICATE(ResultSlot, ParameterArray params) {
    SubjectParameters in;
    ARRAY_TEXT altNames;
    CertificateTexts out;
    in.fromParamsAt(params, 1);
    altNames.fromParamAtIndex(params, 6);

    RequestMade made;
    MAKE_SERVER_REQ(in.digestCode, in.key, in.names, in.values, altNames, out.requestText, out.publicKeyText,
                    out.privateKeyText, made);
    MAKE_SERVER_CERT(in.digestCode, in.validityDays, made, out.certificateText);

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    out.toParamsAt(params, 7);
}
