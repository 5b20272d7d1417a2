#include <openssl/err.h>

#include "4DPlugin.h"
#include "CertificateParameters.h"
#include "Certificates.h"

void MAKE_AUTHORITY(ResultSlot, ParameterArray params) {
    SubjectParameters in;
    C_TEXT certificateText;
    C_TEXT privateKeyText;
    in.fromParamsAt(params, 1);

    // The request half's own request and public key are not handed back:
    // nobody but this call signs the authority.
    C_TEXT requestText;
    C_TEXT publicKeyText;
    RequestMade made;
    MAKE_REQ(in.digestCode, in.key, in.names, in.values, requestText, publicKeyText, privateKeyText, made);
    MAKE_AUTHORITY_CERT(in.digestCode, in.validityDays, made, certificateText);

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    certificateText.toParamAtIndex(params, 6);
    privateKeyText.toParamAtIndex(params, 7);
}
