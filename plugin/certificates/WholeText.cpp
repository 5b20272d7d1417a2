#include "WholeText.h"

namespace {

bool isWholeText(const CUTF16String& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        const PA_Unichar u = units[i];
        if (u == 0) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool copyWholeUTF8StringAtIndex(const ARRAY_TEXT& array, uint32_t element, CUTF8String& target) {
    CUTF16String units;
    array.copyUTF16StringAtIndex(units, element);
    if (!isWholeText(units)) return false;
    array.copyUTF8StringAtIndex(target, element);
    return true;
}
