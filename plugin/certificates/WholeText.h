// The texts the certificate commands hand to libcrypto: an element of a text
// array taken only when its UTF-8 form is the whole text.
#pragma once

#include <cstdint>

#include "ARRAY_TEXT.h"

// The element as UTF-8 when it holds no U+0000 and no unpaired surrogate;
// false otherwise. The conversion would end the text at an unpaired surrogate
// (a shorter name or value, without a word), and a U+0000 kept inside a name
// is read as its end by many clients ("good.example\0evil.example").
bool copyWholeUTF8StringAtIndex(const ARRAY_TEXT& array, uint32_t element, CUTF8String& target);
