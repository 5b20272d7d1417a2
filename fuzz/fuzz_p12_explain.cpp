// The command line's explanation of a container that gave nothing back
// (cli/Inspection.cpp), on any bytes: it reads the outer framing only, so
// its work and its one line stay bounded whatever the bytes claim (a MAC
// count written as a number of any size among them). libFuzzer's time limit
// catches work that grows faster than the input.
//
// Input: one byte (bit 0: the empty password was tried by default), then
// the file's bytes.
#include <string>

#include "FuzzSupport.h"
#include "Inspection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool byDefault = (data[0] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string file = "fuzz.p12";
    const std::string said = pwcli::containerFailure(file, bytes, byDefault);
    FUZZ_CHECK(!said.empty(), "no explanation");
    // The longest sentence is a few hundred characters and names the file
    // three times at most; nothing of the bytes is copied into it.
    FUZZ_CHECK(said.size() <= 600 + 3 * file.size(),
               said.substr(0, 200) + "... (" + std::to_string(said.size()) + " bytes)");
    FUZZ_CHECK(said.find('\n') == std::string::npos, said);
    return 0;
}
