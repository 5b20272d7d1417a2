#include <openssl/err.h>

#include "4DPlugin.h"
#include "Certificates.h"

void MAKE_AUTHORITY(PA_ResultSlot, PA_ParameterArray params) {
    C_LONGINT digestCode;
    C_LONGINT keyBits;
    C_LONGINT validityDays;
    ARRAY_TEXT names;
    ARRAY_TEXT values;
    C_TEXT certificateText;
    C_TEXT privateKeyText;

    digestCode.fromParamAtIndex(params, 1);
    keyBits.fromParamAtIndex(params, 2);
    validityDays.fromParamAtIndex(params, 3);
    names.fromParamAtIndex(params, 4);
    values.fromParamAtIndex(params, 5);

    // The request half's own request and public key are not handed back:
    // nobody but this call signs the authority.
    C_TEXT requestText;
    C_TEXT publicKeyText;
    RequestMade made;
    MAKE_REQ(digestCode, keyBits, names, values, requestText, publicKeyText, privateKeyText, made);
    MAKE_AUTHORITY_CERT(digestCode, validityDays, made, certificateText);

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    certificateText.toParamAtIndex(params, 6);
    privateKeyText.toParamAtIndex(params, 7);
}
