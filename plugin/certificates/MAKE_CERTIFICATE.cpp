#include <openssl/err.h>

#include "4DPlugin.h"
#include "CertificateParameters.h"
#include "Certificates.h"

void MAKE_CERTIFICATE(ResultSlot, ParameterArray params) {
    SubjectParameters in;
    CertificateTexts out;
    in.fromParamsAt(params, 1);

    RequestMade made;
    MAKE_REQ(in.digestCode, in.key, in.names, in.values, out.requestText, out.publicKeyText, out.privateKeyText,
             made);
    MAKE_CERT(in.digestCode, in.validityDays, made, out.certificateText);

    // Failures show only as empty outputs; the library's error queue of this
    // call is of no use to the next one.
    ERR_clear_error();

    out.toParamsAt(params, 6);
}
