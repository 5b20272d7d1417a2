#include <openssl/err.h>

#include "4DPlugin.h"
#include "Certificates.h"

void MAKE_CERTIFICATE(PA_ResultSlot, PA_ParameterArray params) {
    C_LONGINT digestCode;
    C_LONGINT keyBits;
    C_LONGINT validityDays;
    ARRAY_TEXT names;
    ARRAY_TEXT values;
    C_TEXT requestText;
    C_TEXT certificateText;
    C_TEXT publicKeyText;
    C_TEXT privateKeyText;

    digestCode.fromParamAtIndex(params, 1);
    keyBits.fromParamAtIndex(params, 2);
    validityDays.fromParamAtIndex(params, 3);
    names.fromParamAtIndex(params, 4);
    values.fromParamAtIndex(params, 5);

    RequestMade made;
    MAKE_REQ(digestCode, keyBits, names, values, requestText, publicKeyText, privateKeyText, made);
    MAKE_CERT(digestCode, validityDays, made, certificateText);

    // Failures show only as empty outputs; the library's error queue of this
    // call is of no use to the next one.
    ERR_clear_error();

    requestText.toParamAtIndex(params, 6);
    certificateText.toParamAtIndex(params, 7);
    publicKeyText.toParamAtIndex(params, 8);
    privateKeyText.toParamAtIndex(params, 9);
}
