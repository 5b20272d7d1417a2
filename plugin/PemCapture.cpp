#include "PemCapture.h"

void setTextFromMemoryBio(BIO* bio, C_TEXT& target) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (length <= 0 || data == nullptr) return;
    const CUTF8String text(data, static_cast<size_t>(length));
    target.setUTF8String(text);
}
