/*
 * Makes a private key of the kind named by the first parameter, a text of at most 16 bytes, and
 * returns it as PEM text in the second.
 */
#include <openssl/err.h>

#include "4DPlugin.h"
#include "AcmeLimits.h"
#include "AcmeText.h"
#include "KeyPairs.h"
#include "KeyPem.h"

void ACME_KEY(ResultSlot, ParameterArray params) {
    C_TEXT kindText;
    C_TEXT privateKeyText;
    kindText.fromParamAtIndex(params, 1);

    std::string kind;
    if (textWithin(kindText, 16, kind))
        if (const auto parsed = pwfacts::acmeKeyKindFromText(kind))
            if (PkeyOwner key = generateKeyPair(*parsed)) setText(privateKeyText, privateKeyPem(key.get()));

    // Failures show only as an empty output.
    ERR_clear_error();
    privateKeyText.toParamAtIndex(params, 2);
}
