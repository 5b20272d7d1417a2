// The walk over a container located in DER (Pkcs12Framing.h): held to the
// limits, its MAC checked, its safes and bags read in PKCS12_parse's order.
#pragma once

#include "Pkcs12Reader.h"
#include "Pkcs12Framing.h"

namespace pkcs12 {

Outcome walk(const Located& container, const char* password, Pem& out, Wanted wanted);

}  // namespace pkcs12
