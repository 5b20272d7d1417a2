// The runs of parameters the certificate commands share, read and written
// through their value wrappers from the position each command gives.
#pragma once

#include <cstdint>
#include <optional>

#include "ARRAY_TEXT.h"
#include "C_LONGINT.h"
#include "C_TEXT.h"
#include "KeyKinds.h"

// Digest code, key size, validity in days, the subject's names and their
// values: five parameters in a row from `first`.
struct SubjectParameters {
    C_LONGINT digestCode;
    C_LONGINT keyBits;
    C_LONGINT validityDays;
    ARRAY_TEXT names;
    ARRAY_TEXT values;

    void fromParamsAt(PA_ParameterArray params, uint32_t first) {
        digestCode.fromParamAtIndex(params, first);
        keyBits.fromParamAtIndex(params, first + 1);
        validityDays.fromParamAtIndex(params, first + 2);
        names.fromParamAtIndex(params, first + 3);
        values.fromParamAtIndex(params, first + 4);
    }
};

// The keyed commands' run: SubjectParameters with the key kind's text
// (facts/KeyKinds.h) in place of the key size.
struct KeyedSubjectParameters {
    C_LONGINT digestCode;
    C_TEXT keyKind;
    C_LONGINT validityDays;
    ARRAY_TEXT names;
    ARRAY_TEXT values;

    void fromParamsAt(PA_ParameterArray params, uint32_t first) {
        digestCode.fromParamAtIndex(params, first);
        keyKind.fromParamAtIndex(params, first + 1);
        validityDays.fromParamAtIndex(params, first + 2);
        names.fromParamAtIndex(params, first + 3);
        values.fromParamAtIndex(params, first + 4);
    }

    // Nothing for a text that names no kind.
    std::optional<pwfacts::KeyKind> kind() const {
        CUTF8String text;
        keyKind.copyUTF8String(text);
        return pwfacts::keyKindFromText(text);
    }
};

// A certificate's use as its text parameter gives it; nothing for a text
// that names none.
inline std::optional<pwfacts::CertificateUse> certificateUse(const C_TEXT& text) {
    CUTF8String bytes;
    text.copyUTF8String(bytes);
    return pwfacts::certificateUseFromText(bytes);
}

// The request, certificate, public key and private key texts, empty until
// their step succeeds: four parameters in a row from `first`, all written
// whatever failed.
struct CertificateTexts {
    C_TEXT requestText;
    C_TEXT certificateText;
    C_TEXT publicKeyText;
    C_TEXT privateKeyText;

    void toParamsAt(PA_ParameterArray params, uint32_t first) const {
        requestText.toParamAtIndex(params, first);
        certificateText.toParamAtIndex(params, first + 1);
        publicKeyText.toParamAtIndex(params, first + 2);
        privateKeyText.toParamAtIndex(params, first + 3);
    }
};
