// Replaces, left to right, every non-overlapping occurrence of `search` in
// `text` by `replacement` (plain byte comparison). An inserted replacement is
// never searched again; an empty search text changes nothing.
#pragma once

#include "CUTF8String.h"

void CUTF8StringReplaceString(CUTF8String& text, const char* search, const char* replacement);
