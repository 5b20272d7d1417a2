#include <openssl/err.h>

#include "4DPlugin.h"
#include "C_BLOB.h"
#include "C_TEXT.h"
#include "PemCapture.h"
#include "Pkcs12Paths.h"

namespace pkcs12 {

Pem openParameters(ParameterArray params, Wanted wanted) {
    C_BLOB container;
    C_TEXT password;
    container.fromParamAtIndex(params, 1);
    password.fromParamAtIndex(params, 2);
    // An empty password is handed over as "", never as null.
    CUTF8String passwordBytes;
    password.copyUTF8String(passwordBytes);
    return open(container.getBytesPtr(), container.getBytesLength(), passwordBytes.c_str(), wanted);
}

}  // namespace pkcs12

void P12_TO_PEM(ResultSlot, ParameterArray params) {
    C_TEXT certificateText;
    C_TEXT keyText;
    {
        // The certificate that belongs to the key, and the key if it is RSA;
        // the chain is ignored.
        const pkcs12::Pem pem = pkcs12::openParameters(params, pkcs12::Wanted::CertificateAndRsaKey);
        setPemText(certificateText, pem.certificate);
        setPemText(keyText, pem.privateKey);
    }
    // Failures show only as empty outputs; the library's error queue of this
    // call is of no use to the next one.
    ERR_clear_error();

    certificateText.toParamAtIndex(params, 3);
    keyText.toParamAtIndex(params, 4);
}
