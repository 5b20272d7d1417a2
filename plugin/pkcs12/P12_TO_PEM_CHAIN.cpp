#include <openssl/err.h>
#include <openssl/pem.h>

#include "4DPlugin.h"
#include "C_TEXT.h"
#include "ChainOrder.h"
#include "PemCapture.h"
#include "Pkcs12Paths.h"

void P12_TO_PEM_CHAIN(ResultSlot, ParameterArray params) {
    C_TEXT certificateText;
    C_TEXT keyText;
    C_TEXT chainText;
    {
        // As P12_TO_PEM: the same walk, limits and choice of certificate and
        // key, with the key of any kind and the other certificates.
        const pkcs12::Pem pem = pkcs12::openParameters(params, pkcs12::Wanted::Whole);
        setPemText(certificateText, pem.certificate);
        setPemText(keyText, pem.privateKey);
        std::string chain;
        for (size_t at : chainOrder(pem.certificateDer, pem.others)) chain += pemBlock(PEM_STRING_X509, pem.others[at]);
        setPemText(chainText, chain);
    }
    // As P12_TO_PEM: failures show only as empty outputs.
    ERR_clear_error();

    certificateText.toParamAtIndex(params, 3);
    keyText.toParamAtIndex(params, 4);
    chainText.toParamAtIndex(params, 5);
}
