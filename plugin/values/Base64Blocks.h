// Whole blocks of base64 at once, with SSSE3 where the processor has it;
// CBytesText.cpp handles what the blocks leave over, one group or one
// character at a time. Where there is no SSSE3 both answer 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CUTF8String.h"

// Encodes 12-byte blocks into 16 characters each, written as the text's
// UTF-16 units, while 16 bytes can be read from `in`. Answers the bytes
// encoded (a multiple of 12).
size_t encodeBase64Blocks(const uint8_t* in, size_t length, char16_t* out);

// Decodes 16-character blocks made only of alphabet characters into 12 bytes
// each, stopping before the first block that holds any other character.
// Writes 4 bytes past the last block's 12. Answers the characters decoded (a
// multiple of 16); the block boundaries are those of the input, so the
// caller uses it only when no bits are pending.
size_t decodeBase64Blocks(const uint8_t* in, size_t length, uint8_t* out);
