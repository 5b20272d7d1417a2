// The runs of parameters the certificate commands share, read and written
// through their value wrappers from the position each command gives.
#pragma once

#include <cstdint>
#include <optional>

#include "ARRAY_TEXT.h"
#include "C_LONGINT.h"
#include "C_TEXT.h"
#include "KeyKinds.h"

// Digest code, the key (its size, or the keyed commands' kind as text),
// validity in days, the subject's names and their values: five parameters
// in a row from `first`.
template <class Key>
struct SubjectRun {
    C_LONGINT digestCode;
    Key key;
    C_LONGINT validityDays;
    ARRAY_TEXT names;
    ARRAY_TEXT values;

    void fromParamsAt(ParameterArray params, uint32_t first) {
        digestCode.fromParamAtIndex(params, first);
        key.fromParamAtIndex(params, first + 1);
        validityDays.fromParamAtIndex(params, first + 2);
        names.fromParamAtIndex(params, first + 3);
        values.fromParamAtIndex(params, first + 4);
    }
};

// Commands 2 to 5: the key's size in bits.
using SubjectParameters = SubjectRun<C_LONGINT>;

// The keyed commands: the key kind's text (facts/KeyKinds.h).
struct KeyedSubjectParameters : SubjectRun<C_TEXT> {
    // Nothing for a text that names no kind.
    std::optional<pwfacts::KeyKind> kind() const {
        CUTF8String text;
        key.copyUTF8String(text);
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

    void toParamsAt(ParameterArray params, uint32_t first) const {
        requestText.toParamAtIndex(params, first);
        certificateText.toParamAtIndex(params, first + 1);
        publicKeyText.toParamAtIndex(params, first + 2);
        privateKeyText.toParamAtIndex(params, first + 3);
    }
};
