/*
 * Copies a memory BIO's bytes out, so the text outlives the BIO.
 */
#include "PemCapture.h"

std::string memoryBioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 && data != nullptr ? std::string(data, static_cast<size_t>(length)) : std::string();
}
