#include <openssl/err.h>

#include "4DPlugin.h"
#include "Certificates.h"

void MAKE_SERVER_CERTIFICATE(PA_ResultSlot, PA_ParameterArray params) {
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

    digestCode.fromParamAtIndex(params, 1);
    keyBits.fromParamAtIndex(params, 2);
    validityDays.fromParamAtIndex(params, 3);
    names.fromParamAtIndex(params, 4);
    values.fromParamAtIndex(params, 5);
    altNames.fromParamAtIndex(params, 6);

    RequestMade made;
    MAKE_SERVER_REQ(digestCode, keyBits, names, values, altNames, requestText, publicKeyText, privateKeyText, made);
    MAKE_SERVER_CERT(digestCode, validityDays, made, certificateText);

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    requestText.toParamAtIndex(params, 7);
    certificateText.toParamAtIndex(params, 8);
    publicKeyText.toParamAtIndex(params, 9);
    privateKeyText.toParamAtIndex(params, 10);
}
