// Hostile alternative names for MAKE_SERVER_CERTIFICATE. Every name is read
// on its own (an accepted name must be well formed for its kind and survive
// encoding; an address must be exactly what the C library's inet_pton reads,
// or refused by both), and when the input asks, the whole command runs
// through the kit's entry point with the names as its sixth parameter: the
// keys always come back, the request and the certificate only when every
// name was accepted, and then with exactly those names.
//
// Input: one byte (bit 0: run the command; bit 1: the names are UTF-16
// units, little-endian, so that unpaired surrogates and U+0000 reach the
// plug-in), then the names separated by line feeds.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/err.h>

#include "AltNames.h"
#include "FuzzSupport.h"
#include "fixtures/ServerCertificate.h"

namespace {

bool isVisibleAscii(const std::string& s) {
    for (char c : s)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

// One name read on its own, against what its kind allows.
void checkName(const std::string& text) {
    GeneralNameOwner name = altNameFromText(text);
    const bool isAddress = text.rfind("IP:", 0) == 0;
    if (isAddress && text.find('\0') == std::string::npos) {
        const std::string address = text.substr(3);
        unsigned char expected[16];
        const bool v6 = address.find(':') != std::string::npos;
        const bool read = inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), expected) == 1;
        FUZZ_CHECK(bool(name) == read, "inet_pton " + std::string(read ? "reads" : "refuses") + " " + pwfuzz::hex(text));
        if (name) {
            int type = 0;
            const auto* octets = static_cast<const ASN1_OCTET_STRING*>(GENERAL_NAME_get0_value(name.get(), &type));
            FUZZ_CHECK(type == GEN_IPADD && ASN1_STRING_length(octets) == (v6 ? 16 : 4) &&
                           std::memcmp(ASN1_STRING_get0_data(octets), expected, v6 ? 16 : 4) == 0,
                       "another address than inet_pton's for " + pwfuzz::hex(text));
        }
    }
    if (!name) return;
    GeneralNamesOwner one(GENERAL_NAMES_new());
    FUZZ_CHECK(one && sk_GENERAL_NAME_push(one.get(), name.get()), "no stack");
    name.release();
    const fixtures::AltName read = fixtures::altNamesOf(one.get()).front();
    const std::string value = text.substr(text.find(':') + 1);
    switch (read.type) {
        case GEN_DNS:
            FUZZ_CHECK(text.rfind("DNS:", 0) == 0 && isVisibleAscii(read.value) && read.value.size() <= 253,
                       "a host name that is not one: " + pwfuzz::hex(read.value));
            FUZZ_CHECK(!isVisibleAscii(value) || read.value == value, "an ASCII host name changed: " + pwfuzz::hex(text));
            // A wildcard stands above two labels at least.
            FUZZ_CHECK(read.value.rfind("*.", 0) != 0 || read.value.find('.', 2) != std::string::npos,
                       "a wildcard above a single label: " + pwfuzz::hex(read.value));
            break;
        case GEN_EMAIL:
        case GEN_URI:
            FUZZ_CHECK(read.value == value && isVisibleAscii(value), "a name that changed: " + pwfuzz::hex(text));
            break;
        case GEN_IPADD:
            FUZZ_CHECK(isAddress, "an address from " + pwfuzz::hex(text));
            break;
        default:
            FUZZ_CHECK(false, "a kind of name never made: " + pwfuzz::hex(text));
    }
    // What goes into the certificate encodes and reads back the same.
    unsigned char* der = nullptr;
    const int length = i2d_GENERAL_NAMES(one.get(), &der);
    FUZZ_CHECK(length > 0, "does not encode: " + pwfuzz::hex(text));
    const unsigned char* in = der;
    GeneralNamesOwner back(d2i_GENERAL_NAMES(nullptr, &in, length));
    OPENSSL_free(der);
    FUZZ_CHECK(back && fixtures::altNamesOf(back.get()) == fixtures::altNamesOf(one.get()),
               "does not read back: " + pwfuzz::hex(text));
}

void runCommand(const std::vector<std::u16string>& names) {
    std::vector<std::u16string> elements{u""};
    elements.insert(elements.end(), names.begin(), names.end());
    pwfuzz::LedgerGuard ledger;
    pwhost::Call call;
    call.addLongint(3);
    call.addLongint(512);
    call.addLongint(1);
    call.addTextArray(std::vector<std::string>{"", "CN"});
    call.addTextArray(std::vector<std::string>{"", "fuzz.test"});
    call.addTextArray(elements);
    for (int i = 0; i < 4; ++i) call.addText(u"host's text");

    // What the plug-in will read from the host's array.
    ARRAY_TEXT array;
    array.fromParamAtIndex(call.parameters(), 6);
    GeneralNamesOwner expected = altNamesFromArray(array);

    FourDPackex(3, call.parameters(), nullptr, &call.resultCell());
    FUZZ_CHECK(call.resultCell() == 0, "the result cell was written");
    const std::string request = call.text(7), certificate = call.text(8);
    FUZZ_CHECK(fixtures::pemLabel(call.text(9)) == "RSA PUBLIC KEY" &&
                   fixtures::pemLabel(call.text(10)) == "RSA PRIVATE KEY",
               "the keys did not come back");
    if (!expected) {
        FUZZ_CHECK(request.empty() && certificate.empty(), "a request or certificate for refused names");
        return;
    }
    const std::string problems = fixtures::serverOutputProblems(request, certificate, call.text(9), call.text(10),
                                                                fixtures::altNamesOf(expected.get()));
    FUZZ_CHECK(problems.empty(), problems);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    pwfuzz::Input in(data, size);
    const uint8_t head = in.byte();
    std::vector<std::u16string> names(1);
    if (head & 2) {
        for (char16_t u : in.restUnits()) {
            if (u == u'\n')
                names.emplace_back();
            else
                names.back().push_back(u);
        }
        for (const std::u16string& units : names) {
            CUTF8String text;
            ARRAY_TEXT::convertToUTF8(CUTF16String(units.begin(), units.end()), text);
            checkName(text);
        }
    } else {
        std::vector<std::string> utf8(1);
        for (char c : in.rest()) {
            if (c == '\n')
                utf8.emplace_back();
            else
                utf8.back().push_back(c);
        }
        for (const std::string& text : utf8) {
            checkName(text);
            CUTF16String units;
            ARRAY_TEXT::convertFromUTF8(text, units);
            names.back().assign(units.begin(), units.end());
            names.emplace_back();
        }
        names.pop_back();
    }
    if (head & 1) runCommand(names);
    ERR_clear_error();
    return 0;
}
