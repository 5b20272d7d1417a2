// The runs of parameters the certificate commands share, read and written
// through their value wrappers from the position each command gives.
#pragma once

#include <cstdint>

#include "ARRAY_TEXT.h"
#include "C_LONGINT.h"
#include "C_TEXT.h"

// Digest code, key size, validity in days, the subject's names and their
// values: five parameters in a row from `first`.
struct SubjectParameters {
    C_LONGINT digestCode;
    C_LONGINT keyBits;
    C_LONGINT validityDays;
    ARRAY_TEXT names;
    ARRAY_TEXT values;

    void fromParamsAt(ParameterArray params, uint32_t first) {
        digestCode.fromParamAtIndex(params, first);
        keyBits.fromParamAtIndex(params, first + 1);
        validityDays.fromParamAtIndex(params, first + 2);
        names.fromParamAtIndex(params, first + 3);
        values.fromParamAtIndex(params, first + 4);
    }
};

// The request, certificate, public key and private key texts, empty until
// their step succeeds: four parameters in a row from `first`, all written
// whatever failed.
struct CertificateTexts {
    C_TEXT requestText;
    C_TEXT certificateText;
    C_TEXT publicKeyText;
    C_TEXT privateKeyText;

    void toParamsAt(ParameterArray params, uint32_t first) const {
        requestText.toParamAtIndex(params, first);
        certificateText.toParamAtIndex(params, first + 1);
        publicKeyText.toParamAtIndex(params, first + 2);
        privateKeyText.toParamAtIndex(params, first + 3);
    }
};
