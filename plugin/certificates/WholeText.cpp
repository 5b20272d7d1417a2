/*
 * Checks the element's UTF-16 units before converting them, so a refused element leaves target
 * untouched.
 */
#include "WholeText.h"

bool copyWholeUTF8StringAtIndex(const ARRAY_TEXT& array, uint32_t element, CUTF8String& target) {
    CUTF16String units;
    array.copyUTF16StringAtIndex(units, element);
    if (!isWholeText(units)) return false;  // CUTF8String.h
    array.copyUTF8StringAtIndex(target, element);
    return true;
}
