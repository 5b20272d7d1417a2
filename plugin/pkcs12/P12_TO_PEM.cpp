#include <openssl/err.h>

#include "4DPlugin.h"
#include "C_BLOB.h"
#include "C_TEXT.h"
#include "Pkcs12Paths.h"

namespace {

// Sets a text from PEM bytes; an empty capture leaves it as it was.
void setPem(C_TEXT& target, const std::string& pem) {
    if (pem.empty()) return;
    target.setUTF8String(CUTF8String(pem));
}

}  // namespace

void P12_TO_PEM(ResultSlot, ParameterArray params) {
    C_BLOB container;
    C_TEXT password;
    C_TEXT certificateText;
    C_TEXT keyText;

    container.fromParamAtIndex(params, 1);
    password.fromParamAtIndex(params, 2);

    {
        // An empty password is handed over as "", never as null.
        CUTF8String passwordBytes;
        password.copyUTF8String(passwordBytes);
        // The certificate that belongs to the key, and the key if it is RSA;
        // the chain is ignored.
        const pkcs12::Pem pem = pkcs12::open(container.getBytesPtr(), container.getBytesLength(), passwordBytes.c_str());
        setPem(certificateText, pem.certificate);
        setPem(keyText, pem.privateKey);
    }
    // Failures show only as empty outputs; the library's error queue of this
    // call is of no use to the next one.
    ERR_clear_error();

    certificateText.toParamAtIndex(params, 3);
    keyText.toParamAtIndex(params, 4);
}
