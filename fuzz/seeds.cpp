// Writes the fuzz targets' seed corpora: PKCS#12 containers made here with
// libcrypto (small keys, one iteration, so that each run is quick), and a few
// hand-made texts, records and strings. Run at fuzz time; nothing binary is
// kept in the tree.
//   fuzz_seeds <directory>   writes <directory>/<target>/seed-<n>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "OpenSSLOwners.h"
#include "PemText.h"
#include "fixtures/Pkcs12Cases.h"
#include "fixtures/Providers.h"

namespace {

// Inputs by target name, in the order they were added. An input's place in its list becomes the
// number in its file name, and nothing is written until main() walks the map at the end.
std::map<std::string, std::vector<std::string>> seeds;

void add(const std::string& target, std::string bytes) { seeds[target].push_back(std::move(bytes)); }

// Writes the low byte of each unit first, whatever the machine's byte order: U+00E9 becomes E9 00.
// Units are copied without looking at surrogate pairs, so an unpaired surrogate gets into a seed
// as it stands.
std::string le16(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// Four bytes, lowest first: 0x7FFFFFFF becomes FF FF FF 7F.
std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
}

// Makes a self-signed certificate: the subject is also the issuer, and the key that signs is the
// one certified. Version value 2 stands for X.509 v3, and the validity runs from now for 86400
// seconds, one day. A 512-bit RSA key is just large enough for the signature: SHA-256 with its
// PKCS#1 wrapping takes 19 + 32 bytes and the padding at least 11, so 62 of the 64 available.
CertificateOwner certificateFor(EVP_PKEY* key, const char* commonName) {
    CertificateOwner certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    // This is the certificate's own name object, not a copy, so adding the entry changes the
    // certificate directly and the pointer must not be freed. X509_set_issuer_name below makes a
    // copy.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key);
    // Signing comes last because the signature covers the fields set above; a change after it
    // would make the signature invalid.
    X509_sign(certificate.get(), key, EVP_sha256());
    return certificate;
}

// Returns the DER bytes, or an empty string when libcrypto can't build or encode the container;
// addContainer() and addToPaths() drop an empty one. A null key gives a container with
// certificates alone, and 0 for either PBE leaves the choice of algorithm to libcrypto.
std::string container(const char* password, EVP_PKEY* key, X509* certificate, X509* extra, int keyPbe, int certPbe) {
    CertificateStackOwner chain(sk_X509_new_null());
    if (extra) {
        // Pushing stores the bare pointer without counting it, so the stack gets a reference of
        // its own here and the caller's stays with the caller.
        X509_up_ref(extra);
        sk_X509_push(chain.get(), extra);
    }
    Pkcs12Owner p12(PKCS12_create(password, "seed", key, certificate, chain.get(), keyPbe, certPbe, 1, 1, 0));
    if (!p12) return {};
    unsigned char* der = nullptr;
    // Because der starts null, libcrypto allocates the buffer itself; it is copied into the string
    // and then has to go back through OPENSSL_free.
    int length = i2d_PKCS12(p12.get(), &der);
    if (length <= 0) return {};
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return out;
}

// The differential target's form: password length, its UTF-8 bytes, the
// container; once for each walk (bit 5: the whole container's).
void addToPaths(const std::string& password, const std::string& der) {
    // The head byte keeps the length in its low five bits, hence at most 31, counted in UTF-8
    // bytes and not characters. "pellwick" has 8, so its two heads are 0x08 and 0x28.
    if (der.empty() || password.size() > 31) return;
    for (char whole : {'\0', '\x20'})
        add("fuzz_p12_paths", std::string(1, static_cast<char>(password.size() | whole)) + password + der);
}

// Encodes unit by unit in one to three bytes and does not join surrogate pairs, so callers must
// pass text without surrogates, as containers() and walkCases() do. U+00E4 takes the second
// branch: 0xC0 | 3 is C3 and 0x80 | 0x24 is A4.
std::string utf8(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// The P12_TO_PEM target's form: password length, its UTF-16 units, the BLOB.
void addContainer(std::u16string_view password, const std::string& der) {
    // An empty string means that container() failed; a seed without a container would be of no use
    // to either target.
    if (der.empty()) return;
    add("fuzz_p12_to_pem", std::string(1, static_cast<char>(password.size())) + le16(password) + der);
    // The same container also goes to the differential target, whose password is in UTF-8 and not
    // in UTF-16 units.
    addToPaths(utf8(password), der);
}

// Every container of the walk's tests, for both PKCS#12 targets.
void walkCases() {
    std::vector<fixtures::p12::Case> cases = fixtures::p12::choiceCases();
    for (fixtures::p12::Case& c : fixtures::p12::refusalCases()) cases.push_back(std::move(c));
    cases.push_back(fixtures::p12::atTheLimits());
    for (const fixtures::p12::Case& c : cases) {
        addToPaths(c.password, c.container);
        add("fuzz_p12_explain", std::string(1, '\1') + c.container);
        std::u16string units;
        // Widens byte by byte. The step through unsigned char prevents sign extension where char
        // is signed: 0xC3 becomes U+00C3 and not U+FFC3. A password of ASCII characters keeps its
        // meaning.
        for (const char* p = c.password; *p; ++p) units += static_cast<char16_t>(static_cast<unsigned char>(*p));
        // These limits apply to this call alone: a container of 4096 bytes or more has already
        // gone to fuzz_p12_explain above, and to fuzz_p12_paths if its password fits there.
        if (units.size() < 32 && c.container.size() < 4096) addContainer(units, c.container);
    }
    // A MAC count of 900 decimal digits, some 370 bytes: named by its size.
    static const std::string huge(900, '9');
    const fixtures::p12::Keys& k = fixtures::p12::keys();
    namespace p12 = fixtures::p12;
    add("fuzz_p12_explain",
        std::string(1, '\0') + p12::container(p12::vec(p12::plainSafe(p12::bags(p12::plainKeyBag(k.a.get())))),
                                              "pellwick", p12::Mac{.recorded = huge.c_str()}));
    // Text that breaks off early: first a PEM block without its END line, then base64 with no PEM
    // lines around it.
    add("fuzz_p12_explain", std::string(1, '\0') + "-----BEGIN CERTIFICATE-----\nMIIB\n");
    add("fuzz_p12_explain", std::string(1, '\1') + "MIIBszCCAV2gAwIBAgIU");
}

// Passwords appear twice in these calls, as the UTF-16 units written into the seed and as the
// UTF-8 string that PKCS12_create takes. The two must spell the same text, except in the "wrong"
// seed, where they differ on purpose so that the password fails.
void containers() {
    // Must come before the "legacy" container: in OpenSSL 3, RC2 is found in the legacy provider,
    // which is not loaded by default.
    fixtures::loadLegacyAlgorithms();
    PkeyOwner rsa(EVP_RSA_gen(512));
    PkeyOwner ec(EVP_EC_gen("P-256"));
    // Without both keys nothing below runs, walkCases() included, so fuzz_p12_to_pem stays empty
    // and main() returns 1.
    if (!rsa || !ec) return;
    CertificateOwner rsaCert = certificateFor(rsa.get(), "seed");
    CertificateOwner ecCert = certificateFor(ec.get(), "seed ec");
    addContainer(u"pellwick", container("pellwick", rsa.get(), rsaCert.get(), nullptr, 0, 0));
    addContainer(u"", container("", rsa.get(), rsaCert.get(), nullptr, 0, 0));
    addContainer(u"p\u00e4ss", container("p\xc3\xa4ss", rsa.get(), rsaCert.get(), ecCert.get(), 0, 0));
    addContainer(u"legacy", container("legacy", rsa.get(), rsaCert.get(), nullptr, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                      NID_pbe_WithSHA1And40BitRC2_CBC));
    addContainer(u"ec", container("ec", ec.get(), ecCert.get(), nullptr, 0, 0));
    addContainer(u"certs", container("certs", nullptr, rsaCert.get(), nullptr, 0, 0));
    addContainer(u"wrong", container("right", rsa.get(), rsaCert.get(), nullptr, 0, 0));
    walkCases();
}

void texts() {
    // The last four are malformed in different ways: a lead byte without its second byte, an
    // encoded surrogate (U+D800), a value past the end of Unicode (F4 90 80 80 would be U+110000),
    // and an overlong form of "/". The explicit length 12 keeps the zero byte and what follows it.
    // "bom" is a separate literal because its b would otherwise be read as another digit of \xbf.
    const std::vector<std::string> utf8 = {"", "plain ASCII", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92",
                                           std::string("before\0after", 12), "\xef\xbb\xbf" "bom",
                                           "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf"};
    for (const std::string& s : utf8) add("fuzz_utf8_to_utf16", s);
    // Length 11 counts the zero unit: 4 + 1 + 6. The last three hold unpaired surrogates: a high
    // one inside the text, a low one, and a high one at the very end, with no unit after it.
    const std::vector<std::u16string> utf16 = {u"", u"plain", u"caf\u00e9 \u20ac \U0001F512",
                                               std::u16string(u"zero\0inside", 11), u"\uFEFFbom",
                                               u"lone \xD800 high", u"lone \xDC00 low", u"end \xD83D"};
    for (const std::u16string& s : utf16) add("fuzz_utf16_to_utf8", le16(s));

    // Hex and base64 targets: a mode byte (bit 0: 16-bit units, bit 1: the
    // buffer starts with bytes), then the text.
    for (std::string s : {"616263", "ABcd", "61:62-63", "61 62 63", "616", "61x62", "0x61", "6 1"})
        add("fuzz_from_hex_text", std::string(1, '\0') + s);
    // Five units, ten bytes: a character outside ASCII between two pairs of hex digits. Its low
    // byte is E9, so code that looked at one byte per unit would see something else than the
    // character.
    add("fuzz_from_hex_text", std::string(1, '\1') + le16(u"61\u00e962"));
    for (std::string s : {"YWJj", "YW Jj", "YW\r\nJj", "YWJj==", "QQ==QQ==", "YQ", "YR==", "Y", "YW_j"})
        add("fuzz_from_b64_text", std::string(1, '\0') + s);
    add("fuzz_from_b64_text", std::string(1, '\2') + "YWJj");
    add("fuzz_from_b64_text", std::string(1, '\1') + le16(u"YW\u00e9j"));

    // Replacement: search and replacement lengths, the two, then the text.
    add("fuzz_replace_string", std::string("\3\2") + "abcXYabcabxabcab");
    add("fuzz_replace_string", std::string("\1\0") + "aaaaa");
    // Reads as search "aa", replacement "xaaa" and text "aaaa": the replacement is longer than
    // what it replaces and itself contains the search string.
    add("fuzz_replace_string", std::string("\2\4") + "aaxaaaaaaa");
    add("fuzz_replace_string", std::string("\x80\x80") + "null both");
}

void arrayRecords() {
    // Wrapper, kind form, kind, count form, count, handle form, block size, content.
    for (uint8_t wrapper = 0; wrapper < 7; ++wrapper) {
        // Gives 7 wrappers x 3 handle forms = 21 seeds here, and the two after this loop add 14
        // more.
        for (uint8_t handleForm = 0; handleForm < 3; ++handleForm) {
            std::string s;
            s += static_cast<char>(wrapper);
            s += '\x80';  // the wrapper's own kind
            s += '\0';
            s += '\x08';  // count: the block's records - 1
            s += le32(0);
            s += static_cast<char>(handleForm);
            // The block size takes two bytes, low byte first: 30 00 is 48, and it has to agree
            // with the number of content bytes the loop below appends.
            s += '\x30';
            s += '\0';
            // Since 7 is odd, no two of the 48 bytes are equal, so a record read from the wrong
            // offset shows different content. The cast keeps the low eight bits once the sum
            // passes 255.
            for (int i = 0; i < 48; ++i) s += static_cast<char>(i * 7 + wrapper);
            add("fuzz_array_records", s);
        }
        // Undefined, a count far past the block, a short block.
        add("fuzz_array_records", std::string(1, static_cast<char>(wrapper)) + std::string("\0\5\x80", 3) +
                                      le32(0x7FFFFFFF) + std::string("\2\x10\0", 3) + std::string(16, 'x'));
        // The length 3 is given explicitly because the literals contain zero bytes, at which a
        // plain C string would end. Here the block has 5 bytes.
        add("fuzz_array_records", std::string(1, static_cast<char>(wrapper)) + std::string("\x80\0\x0f", 3) + le32(0) +
                                      std::string("\2\x05\0", 3) + std::string(5, 'y'));
    }
}

// Alternative names: one of each kind, the limits of each, and names the
// command refuses; read alone (head 0) and through the command (head 1),
// once as UTF-16 with an unpaired surrogate (head 3).
void altNames() {
    // The literals are split after \xbc because the c of "cher" is a hex digit and would be taken
    // into the escape; after \x9f the full stop ends it without a split.
    const char* const lists[] = {
        "DNS:localhost\nIP:127.0.0.1\nIP:::1\nemail:a@example.org\nURI:https://example.org/",
        "DNS:*.example.org\nDNS:_sip._tcp.example.org\nDNS:xn--bcher-kva.example",
        "DNS:b\xc3\xbc" "cher.example\nDNS:fa\xc3\x9f.de\nDNS:*.b\xc3\xbc" "cher.example",
        "IP:::ffff:1.2.3.4\nIP:1:2:3:4:5:6:7::\nIP:2001:db8::1\nIP:255.255.255.255",
        "IP:01.2.3.4\nIP:1::2::3\nIP:fe80::1%eth0\nIP:12345::1",
        "DNS:example.org,DNS:evil.org\nDNS:exa mple.org\nDNS:-a.org\nDNS:a..b",
        "email:a@b@c\nURI:no-scheme\nRID:1.2.3\nlocalhost\n",
    };
    for (const char* list : lists) {
        add("fuzz_alt_names", std::string(1, '\0') + list);
        add("fuzz_alt_names", std::string(1, '\1') + list);
    }
    // le16() carries the lone surrogate through unchanged; well-formed UTF-8 has no way to express
    // it, which is why this list is written as units.
    add("fuzz_alt_names", std::string(1, '\3') + le16(u"DNS:localhost\nDNS:host\xD800.example"));
}

// Derivations: each kind and digest alone, with the empty, the null and a
// password outside ASCII, salts and lengths around the block sizes; then
// two and three in lock step as containers ask for them, and of mixed
// kinds, digests, counts and lengths.
void derivations() {
    struct One {
        int kind;  // bit 0: PBKDF2; bits 1-3: the digest
        int id, count, length, saltLength;
    };
    // Lays out one input: the head byte, six bytes for each derivation, the password form, the
    // salts in the same order as the derivations, then the password up to the end. Count and
    // length are stored less one: 2048 becomes 2047, bytes FF 07, and a length of 256 still fits
    // in one byte.
    const auto input = [](int head, const std::vector<One>& ones, int form, const std::string& password) {
        std::string in(1, static_cast<char>(head));
        for (const One& o : ones) {
            in += static_cast<char>(o.kind);
            in += static_cast<char>(o.id);
            in += static_cast<char>((o.count - 1) & 0xFF);
            in += static_cast<char>((o.count - 1) >> 8);
            in += static_cast<char>(o.length - 1);
            in += static_cast<char>(o.saltLength);
        }
        in += static_cast<char>(form);
        for (const One& o : ones) in += std::string(static_cast<size_t>(o.saltLength), 's');
        return in + password;
    };
    // The 130-byte password is longer than the 128-byte block of SHA-384 and SHA-512, the largest
    // of the digests named below. HMAC hashes such a key before using it, so PBKDF2 takes another
    // path with it.
    const std::string passwords[] = {"", "pellwick", "p\xC3\xA4ssw\xC3\xB6rd\xF0\x9F\x94\x91", std::string(130, 'x')};
    for (int kind = 0; kind < 16; ++kind)
        for (size_t k = 0; k < std::size(passwords); ++k) {
            // Over k = 0 to 3 the id runs 1, 2, 3, 1 and the salt length 0, 20, 40, 60, which
            // covers no salt, less than a 64-byte block and nearly a whole one. The 100 bytes
            // asked for at k = 3 are more than one output of any digest named below, so several
            // blocks have to be joined.
            const One one{kind, static_cast<int>(1 + k % 3), 8, k == 3 ? 100 : 32, static_cast<int>(k * 20)};
            add("fuzz_pkcs12_kdf", input(k % 2 ? 0x80 : 0, {one}, k == 0 ? kind % 3 : 1, passwords[k]));
        }
    const int sha1 = 0 << 1, sha224 = 1 << 1, sha256 = 2 << 1, sha384 = 3 << 1, sha512 = 4 << 1, md5 = 5 << 1;
    const int pbkdf2 = 1;
    // In the PKCS#12 derivation id 1 yields a key, 2 an IV and 3 a MAC key; PBKDF2 has no id, so 0
    // is written there. The first set is thus a 24-byte key and its 8-byte IV, and the fourth a
    // MAC key, a 5-byte key and an IV.
    const std::vector<std::vector<One>> sets = {
        {{sha1, 1, 2048, 24, 8}, {sha1, 2, 2048, 8, 8}},
        {{sha256, 3, 2048, 32, 8}, {sha256 | pbkdf2, 0, 2048, 32, 16}},
        {{sha256, 3, 2048, 32, 8}, {sha256 | pbkdf2, 0, 2048, 32, 16}, {sha256 | pbkdf2, 0, 2048, 32, 16}},
        {{sha1, 3, 2048, 20, 8}, {sha1, 1, 2048, 5, 8}, {sha1, 2, 2048, 8, 8}},
        {{sha512 | pbkdf2, 0, 3, 100, 0}, {sha224, 3, 1, 28, 64}, {sha384 | pbkdf2, 0, 17, 1, 1}},
        {{sha1 | pbkdf2, 0, 1000, 64, 20}, {md5 | pbkdf2, 0, 5, 16, 8}, {sha256, 1, 2049, 33, 63}},
    };
    // The head holds the number of derivations less one, so 1 or 2 for these sets.
    for (const std::vector<One>& set : sets)
        for (size_t k = 1; k < 3; ++k) add("fuzz_pkcs12_kdf", input(static_cast<int>(set.size() - 1), set, 1, passwords[k]));
}

// Ciphers and HMACs: for each cipher a text that libcrypto encrypted (the
// padding good) and the same text cut short; an HMAC of each digest.
void blockFunctions() {
    // RC2 and RC4 belong to OpenSSL 3's legacy provider, so without this their entries in the
    // table could not be used to encrypt.
    fixtures::loadLegacyAlgorithms();
    // A seed names its cipher by its position in this table, not by the NID, so reordering the
    // entries changes what the first byte means.
    const int ciphers[] = {NID_aes_128_cbc, NID_aes_192_cbc, NID_aes_256_cbc, NID_des_ede3_cbc, NID_des_ede_cbc,
                           NID_rc2_cbc,     NID_rc2_64_cbc,  NID_rc2_40_cbc,  NID_rc4,          NID_rc4_40};
    for (size_t k = 0; k < std::size(ciphers); ++k) {
        const EVP_CIPHER* cipher = EVP_get_cipherbynid(ciphers[k]);
        const std::string key(static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)), 'k');
        // The seed has 16 bytes of IV for any cipher. libcrypto reads as many as the cipher needs:
        // 16 for AES, 8 for DES and RC2, none for RC4.
        const std::string iv(16, 'i');
        const std::string plain = "a safe's contents, " + std::to_string(k);
        // Padding adds at most one block, and the largest block here is 16 bytes. The 20-byte text
        // grows to 32 with AES and to 24 with the 8-byte block ciphers, and stays 20 with RC4.
        std::string out(plain.size() + 16, '\0');
        int length = 0, last = 0;
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data()));
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
        // Writes the padded last block behind what the update produced, so the true size is length
        // + last; with AES that is 16 + 16.
        EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + length, &last);
        EVP_CIPHER_CTX_free(context);
        out.resize(static_cast<size_t>(length + last));
        const std::string head(1, static_cast<char>(k));
        add("fuzz_pkcs12_ciphers", head + key + iv + out);
        // One byte less leaves a block cipher's text at something other than a whole number of
        // blocks, for example 31 bytes with AES.
        add("fuzz_pkcs12_ciphers", head + key + iv + out.substr(0, out.size() - 1));
    }
    // Bit 7 of the head sets these apart from the cipher seeds, whose heads run from 0 to 9. The
    // byte 0x14 is 20, the length of the key of m's that follows it.
    for (int digest = 0; digest < 8; ++digest)
        add("fuzz_pkcs12_ciphers", std::string(1, static_cast<char>(0x80 | digest)) + "\x14" + std::string(20, 'm') +
                                        "the authenticated safes");
}

// Taking void* gives one signature for certificates, keys and requests. The lambdas passed in
// capture nothing, so they convert to this function pointer, and each must cast back to the type
// its object really has.
std::string pemOf(int (*write)(BIO*, void*), void* object) {
    return pemText([write, object](BIO* bio) { return write(bio, object); });
}

// The low byte comes first: 600 (0x0258) gives 58 02. Two bytes hold lengths up to 65535.
std::string be16(size_t n) { return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)}; }

// The writer's target: each form and chain, a password and a name outside
// ASCII; the PEM targets: a certificate, its key and a chain, and requests
// with and without names.
void pemInputs() {
    std::string salts(56, 's');
    // The two bytes of 5 are the UTF-8 lengths of the password and the name at the end, where the
    // accented letter takes two bytes. These sixteen seeds need no key, so they are added before
    // the keys are generated.
    for (uint8_t flags = 0; flags < 16; ++flags)
        add("fuzz_p12_write", std::string{static_cast<char>(flags), '\1', '\5', '\5'} + salts + "p\xc3\xa4ss" + "n\xc3\xa4me");
    PkeyOwner key(EVP_RSA_gen(512));
    PkeyOwner ec(EVP_EC_gen("P-256"));
    if (!key || !ec) return;
    CertificateOwner certificate = certificateFor(key.get(), "seed");
    CertificateOwner other = certificateFor(ec.get(), "seed ec");
    const auto x509 = [](BIO* b, void* x) { return PEM_write_bio_X509(b, static_cast<X509*>(x)); };
    const auto pkey = [](BIO* b, void* k) {
        return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr, nullptr);
    };
    // The private key target: each form of key the commands meet.
    const auto pkcs1 = [](BIO* b, void* k) {
        return PEM_write_bio_RSAPrivateKey(b, EVP_PKEY_get0_RSA(static_cast<EVP_PKEY*>(k)), nullptr, nullptr, 0, nullptr,
                                           nullptr);
    };
    // With no callback and no key string given, libcrypto takes the last argument as the
    // zero-terminated passphrase.
    const auto encrypted = [](BIO* b, void* k) {
        return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(k), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                        const_cast<char*>("seed"));
    };
    for (const std::string& seed : {pemOf(pkey, key.get()), pemOf(pkcs1, key.get()), pemOf(pkey, ec.get()),
                                    pemOf(encrypted, key.get()), pemOf(x509, certificateFor(key.get(), "x").get()) +
                                                                     pemOf(pkey, key.get())})
        add("fuzz_private_keys", seed);
    const std::string cert = pemOf(x509, certificate.get());
    const std::string keyText = pemOf(pkey, key.get());
    const std::string chain = pemOf(x509, other.get());
    // An even head goes with certificate, key and chain; the requests below use the odd ones. The
    // certificate's and the key's lengths stand in front, and the chain needs none, being whatever
    // remains.
    for (char head : {'\0', '\2'}) {
        add("fuzz_pem_inputs", std::string(1, head) + be16(cert.size()) + be16(keyText.size()) + cert + keyText + chain);
        add("fuzz_pem_inputs", std::string(1, head) + be16(cert.size()) + be16(keyText.size()) + cert + keyText);
    }
    // The null entry gives a request without the extension. It has to be cast because the elements
    // of the list must share one type, and a bare nullptr has a type of its own.
    for (const char* names : {static_cast<const char*>("DNS:seed.test, IP:127.0.0.1"), "email:me@example.com",
                              static_cast<const char*>(nullptr)}) {
        RequestOwner request(X509_REQ_new());
        X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(request.get()), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("seed"), -1, -1, 0);
        if (names) {
            STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
            sk_X509_EXTENSION_push(extensions, X509V3_EXT_conf(nullptr, nullptr, "subjectAltName", names));
            // The extensions are encoded into the request here, so the stack and its elements
            // still belong to this code and are freed right after.
            X509_REQ_add_extensions(request.get(), extensions);
            sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
        }
        X509_REQ_set_pubkey(request.get(), ec.get());
        // Comes after the names and the public key because the signature covers both.
        X509_REQ_sign(request.get(), ec.get(), EVP_sha256());
        const auto req = [](BIO* b, void* r) { return PEM_write_bio_X509_REQ(b, static_cast<X509_REQ*>(r)); };
        for (char head : {'\1', '\3'}) add("fuzz_pem_inputs", std::string(1, head) + pemOf(req, request.get()));
        // Bytes that are not UTF-8 and zero bytes inside a line of the
        // base64: the plug-in reads the host's U+FFFD in place of the
        // first, and libcrypto's PEM reader takes that line otherwise than
        // the bytes given.
        std::string damaged = pemOf(req, request.get());
        size_t at = 0;
        // Goes to the fifth line break, which ends the fourth line of base64 after the BEGIN line.
        // The test for npos stops the search, as npos + 1 wraps to 0 and would start again from
        // the top.
        for (int line = 0; line < 5 && at != std::string::npos; ++line) at = damaged.find('\n', at + 1);
        if (at != std::string::npos && at + 18 < damaged.size()) {
            // The next line starts at at + 1, so 17 of its characters stay in front of the 81
            // bytes inserted. A request too short for that gets no damaged seed.
            damaged.insert(at + 18, std::string(8, '\xff') + std::string(3, '\0') + std::string(70, '\xff'));
            add("fuzz_pem_inputs", std::string(1, '\1') + damaged);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
        return 2;
    }
    containers();
    texts();
    arrayRecords();
    altNames();
    derivations();
    blockFunctions();
    pemInputs();
    // Files are opened for writing from scratch, so a second run into the same directory replaces
    // seeds of the same number; higher numbers left by an earlier run stay.
    for (const auto& [target, inputs] : seeds) {
        std::filesystem::path dir = std::filesystem::path(argv[1]) / target;
        std::filesystem::create_directories(dir);
        for (size_t i = 0; i < inputs.size(); ++i) {
            // Binary mode keeps line feeds in the seeds from being translated on platforms that do
            // so.
            std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary);
            out.write(inputs[i].data(), static_cast<std::streamsize>(inputs[i].size()));
        }
    }
    // Fails the run when too few containers were made, so that a libcrypto unable to build them
    // doesn't go unnoticed. If no seed was added for the target, the lookup creates an empty list
    // and the result is 1.
    return seeds["fuzz_p12_to_pem"].size() >= 5 ? 0 : 1;
}
