/*
 * Construction and destruction of the picture wrapper, kept out of line.
 */
#include "C_PICTURE.h"

C_PICTURE::C_PICTURE() : picture_(std::make_unique<CPicture>()) {}
C_PICTURE::~C_PICTURE() = default;
