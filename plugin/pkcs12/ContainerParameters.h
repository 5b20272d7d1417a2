// What P12_TO_PEM and P12_TO_PEM_CHAIN do with their first two parameters:
// the container (a BLOB) opened with the password (a text, handed over as
// UTF-8, the empty one as "").
#pragma once

#include "ParameterBlock.h"
#include "Pkcs12Reader.h"

namespace pkcs12 {

Pem openParameters(ParameterArray params, Wanted wanted);

}  // namespace pkcs12
