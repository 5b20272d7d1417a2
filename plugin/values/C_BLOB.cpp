/*
 * Construction and destruction of the BLOB wrapper, kept out of line.
 */
#include "C_BLOB.h"

C_BLOB::C_BLOB() : bytes_(std::make_unique<CBytes>()) {}
C_BLOB::~C_BLOB() = default;
