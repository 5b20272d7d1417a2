#include <openssl/err.h>

#include "4DPlugin.h"
#include "CertificateParameters.h"
#include "Certificates.h"
#include "KeyPairs.h"

void MAKE_TLS_CERTIFICATE(ResultSlot, ParameterArray params) {
    KeyedSubjectParameters in;
    ARRAY_TEXT altNames;
    C_TEXT useText;
    CertificateTexts out;
    in.fromParamsAt(params, 1);
    altNames.fromParamAtIndex(params, 6);
    useText.fromParamAtIndex(params, 7);

    // A kind or a use that names none makes nothing: not even a key.
    const auto kind = in.kind();
    const auto use = certificateUse(useText);
    if (kind && use) {
        RequestMade made;
        makeServerRequest(in.digestCode, generateKeyPair(*kind), in.names, in.values, altNames, out.requestText,
                          out.publicKeyText, out.privateKeyText, made);
        issueTlsCertificate(in.digestCode, in.validityDays, *use, made, nullptr, out.certificateText);
    }

    // As in MAKE_CERTIFICATE: failures show only as empty outputs.
    ERR_clear_error();

    out.toParamsAt(params, 8);
}
