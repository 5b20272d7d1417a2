// Sets the commands' text outputs from PEM text: what libcrypto's PEM
// writers print (PemText.h) or a PEM block made already. A text value is
// touched only when there is text to set.
#pragma once

#include <string>
#include <utility>

#include "C_TEXT.h"
#include "PemText.h"

// Sets target from PEM text made already; nothing when it is empty.
void setPemText(C_TEXT& target, const std::string& text);

// Sets target from the writer's output; nothing when it failed or wrote nothing.
template <class Writer>
void capturePem(C_TEXT& target, Writer&& write) {
    setPemText(target, pemText(std::forward<Writer>(write)));
}
