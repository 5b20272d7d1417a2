#include "PemCapture.h"

void setPemText(C_TEXT& target, const std::string& text) {
    if (text.empty()) return;
    target.setUTF8String(CUTF8String(text.data(), text.size()));
}
