#include <openssl/err.h>

#include "4DPlugin.h"
#include "CertificateParameters.h"
#include "Certificates.h"
#include "KeyPairs.h"

void MAKE_TLS_AUTHORITY(ResultSlot, ParameterArray params) {
    KeyedSubjectParameters in;
    C_TEXT certificateText;
    C_TEXT privateKeyText;
    in.fromParamsAt(params, 1);

    if (const auto kind = in.kind()) {
        // As in MAKE_AUTHORITY, the request and its public key are not handed back.
        C_TEXT requestText;
        C_TEXT publicKeyText;
        RequestMade made;
        makeRequestForKey(in.digestCode, generateKeyPair(*kind), in.names, in.values, requestText, publicKeyText,
                          privateKeyText, nullptr, &made);
        MAKE_AUTHORITY_CERT(in.digestCode, in.validityDays, made, certificateText);
    }

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    certificateText.toParamAtIndex(params, 6);
    privateKeyText.toParamAtIndex(params, 7);
}
