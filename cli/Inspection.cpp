/*
 * Uses libcrypto to turn an empty or incomplete result into a sentence that tells the user the
 * likely cause. Each public function reads the text it is given again, tests one possible cause
 * after another and returns at the first that fits, so the order of the tests decides which
 * message appears. Containers are judged by their outer ASN.1 framing alone, while certificates,
 * requests and keys are parsed in full. No state is shared between calls except OpenSSL's error
 * queue, which the functions clear after probing input that may well fail to parse.
 */
#include "Inspection.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "CertificateLimits.h"
#include "CryptoOwners.h"
#include "Pkcs12Limits.h"

namespace pwcli {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes C3 A9 count
// as one character. Malformed UTF-8 is not detected.
size_t characters(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The cast to unsigned char is needed because toupper and tolower are undefined for negative
// values, which a plain char above 0x7F may be.
std::string caseChanged(std::string_view name, int (*change)(int)) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return out;
}

// The rule the library most likely applied to leave the entry out.
std::string likelyRule(const std::string& name, const std::string& value) {
    // Tested first, since an empty name would otherwise be reported as a misspelt one.
    if (name.empty() || value.empty()) return "an entry needs both a name and a value";
    // The 0 lets OBJ_txt2obj take short and long names as well as dotted numbers.
    const ObjectOwner object(OBJ_txt2obj(name.c_str(), 0));
    if (!object) {
        std::string rule = "names are case-sensitive short or long names (CN, commonName) or dotted numbers (2.5.4.3)";
        // Tries the whole name in upper case, then in lower case: "cn" leads to "did you mean
        // CN?", while "commonname" gets no suggestion because neither form is a known name.
        for (const auto& other : {caseChanged(name, ::toupper), caseChanged(name, ::tolower)})
            if (other != name && OBJ_txt2nid(other.c_str()) != NID_undef) return rule + "; did you mean " + other + "?";
        return rule;
    }
    // A dotted number OpenSSL has no entry for parses but has no NID: it is shown as typed and has
    // no length limits to look up.
    const int nid = OBJ_obj2nid(object.get());
    const char* shortName = nid == NID_undef ? name.c_str() : OBJ_nid2sn(nid);
    if (const ASN1_STRING_TABLE* limits = nid == NID_undef ? nullptr : ASN1_STRING_TABLE_get(nid)) {
        // The table's limits count characters, not bytes, so a value in accented letters must not
        // be measured by size().
        const size_t length = characters(value);
        // A limit of zero or less means there is none, hence the tests for > 0 before the casts to
        // size_t.
        const long low = limits->minsize, high = limits->maxsize;
        const bool tooShort = low > 0 && length < static_cast<size_t>(low);
        const bool tooLong = high > 0 && length > static_cast<size_t>(high);
        if (tooShort || tooLong) {
            std::string rule = std::string(shortName) + " takes ";
            // For countryName both limits are 2, so "USA" gives "C takes exactly 2 letters (a
            // country code), not 3". With limits 1 and 64 only the upper one is worth telling: "at
            // most 64".
            if (low == high) rule += "exactly " + std::to_string(low);
            else if (low > 1 && high > 0) rule += std::to_string(low) + " to " + std::to_string(high);
            else if (high > 0) rule += "at most " + std::to_string(high);
            else rule += "at least " + std::to_string(low);
            return rule + (low == high && low == 2 && nid == NID_countryName ? " letters (a country code)" : " characters") +
                   ", not " + std::to_string(length);
        }
    }
    // The name is known and the length fits or has no limit, so no narrower reason can be given.
    return std::string("the library refused this value for ") + shortName;
}

// One element's header at p; false for anything ASN1_get_object cannot read.
struct Header {
    // Points into the caller's bytes, at the first byte after the tag and length; it is valid only
    // as long as they are.
    const unsigned char* contents = nullptr;
    long length = 0;
    int tag = 0;
    int cls = 0;
    bool constructed = false;
    bool indefinite = false;
};
// ASN1_get_object sets 0x80 on error, which includes a length running past end. After true, a
// definite element's contents therefore lie wholly before end, which skip relies on when it adds
// length to p.
bool header(const unsigned char* p, const unsigned char* end, Header& out) {
    if (p >= end) return false;
    out.contents = p;
    const int read = ASN1_get_object(&out.contents, &out.length, &out.tag, &out.cls, end - p);
    if (read & 0x80) return false;
    out.constructed = (read & V_ASN1_CONSTRUCTED) != 0;
    // 0x20 is the constructed bit and 0x01 marks an indefinite length, which only a constructed
    // element may have.
    out.indefinite = read == 0x21;
    return true;
}

// Past one element, indefinite lengths included (BER containers use them).
bool skip(const unsigned char*& p, const unsigned char* end, int depth = 0) {
    // Each nested indefinite length costs one recursion, so the depth limit keeps crafted nesting
    // from exhausting the stack. After false, p may have moved and must not be used further.
    Header h;
    if (depth > 64 || !header(p, end, h)) return false;
    p = h.contents;
    // A definite length is jumped over in one step, without looking at what is inside.
    if (!h.indefinite) {
        p += h.length;
        return true;
    }
    // An indefinite element ends at two zero bytes, so its children are skipped one by one until
    // these appear. In 24 80 04 01 41 00 00 the child 04 01 41 is passed first, then 00 00 ends
    // the element. Running out of bytes before that is a failure.
    while (p < end) {
        if (end - p >= 2 && p[0] == 0 && p[1] == 0) {
            p += 2;
            return true;
        }
        if (!skip(p, end, depth + 1)) return false;
    }
    return false;
}

// What the container's outer framing shows, read without decoding it:
// PFX { version, authSafe ContentInfo, macData { DigestInfo, salt, iterations DEFAULT 1 } OPTIONAL }.
struct Framing {
    // Set once a version INTEGER and a SEQUENCE starting with an object identifier have been seen;
    // what follows may still be damaged.
    bool container = false;
    bool mac = false;
    IntegerOwner macCount;  // null: the default, 1
};
// Walks the elements in order with p and returns what is known so far at the first one that does
// not fit, so a cut file can still count as a container.
Framing framing(std::string_view bytes) {
    Framing out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // ASN1_get_object takes the remaining size as a long, which may be narrower than size_t.
    const unsigned char* end = p + std::min<size_t>(bytes.size(), LONG_MAX);
    Header pfx, version, info, type;
    if (!header(p, end, pfx) || pfx.tag != V_ASN1_SEQUENCE || !pfx.constructed) return out;
    p = pfx.contents;
    if (!header(p, end, version) || version.tag != V_ASN1_INTEGER || version.constructed || !skip(p, end)) return out;
    // Looks inside ContentInfo through info.contents and leaves p at its start, so that the skip
    // below passes the whole element at once.
    if (!header(p, end, info) || info.tag != V_ASN1_SEQUENCE || !header(info.contents, end, type) ||
        type.tag != V_ASN1_OBJECT)
        return out;
    out.container = true;
    Header macData, digest;
    // Without a MAC, p is now at the end of the bytes, or at the two zero bytes closing an
    // indefinite PFX; neither reads as a SEQUENCE.
    if (!skip(p, end) || !header(p, end, macData) || macData.tag != V_ASN1_SEQUENCE) return out;
    out.mac = true;
    p = macData.contents;
    if (!header(p, end, digest) || !skip(p, end) || !skip(p, end)) return out;  // DigestInfo, salt
    Header count;
    if (!header(p, end, count) || count.tag != V_ASN1_INTEGER || count.constructed) return out;
    // d2i moves the pointer it is given, hence the copy. If it fails, macCount stays null, just as
    // when the count is left out.
    const unsigned char* q = p;
    out.macCount.reset(d2i_ASN1_INTEGER(nullptr, &q, end - p));
    return out;
}

// A number that fits 64 bits in decimal, any other by its size: writing out
// the decimal digits of a number of a million bytes takes time quadratic in
// its length (minutes; days at the 64 MiB a container may have), and would
// fill the line.
std::string integerText(const ASN1_INTEGER* value) {
    // Signed first, for negative numbers; the unsigned try adds the range from 2^63 to 2^64-1. A
    // number of 20 bytes fits neither and becomes "a number of 20 bytes".
    int64_t small = 0;
    uint64_t large = 0;
    if (ASN1_INTEGER_get_int64(&small, value)) return std::to_string(small);
    if (ASN1_INTEGER_get_uint64(&large, value)) return std::to_string(large);
    ERR_clear_error();
    return std::string(ASN1_STRING_type(value) == V_ASN1_NEG_INTEGER ? "a negative number" : "a number") + " of " +
           std::to_string(ASN1_STRING_length(value)) + " bytes";
}

}  // namespace

// Also works with an empty certificatePem: no subject is read, count is 0 and each entry is
// reported with its likely rule.
std::vector<std::string> missingSubjectEntries(std::string_view certificatePem, const SubjectPairs& asked) {
    std::vector<std::string> missing;
    const BioOwner bio = memoryBio(certificatePem);
    const CertificateOwner certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    const X509_NAME* subject = certificate ? X509_get_subject_name(certificate.get()) : nullptr;
    const int count = subject ? X509_NAME_entry_count(subject) : 0;
    // Index of the first subject entry not yet matched. It moves only on a match, so a refused
    // entry does not upset those after it: asked for A, B, C with A and C in the subject, only B
    // is reported.
    int next = 0;
    for (const auto& [name, value] : asked) {
        bool found = false;
        const ObjectOwner object(name.empty() ? nullptr : OBJ_txt2obj(name.c_str(), 0));
        if (object && next < count) {
            const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, next);
            unsigned char* raw = nullptr;
            // The library may have stored the value in another string type, so both sides are
            // compared as UTF-8. A negative length means the conversion failed, and it is tested
            // before the string_view is built.
            const int length = ASN1_STRING_to_UTF8(&raw, X509_NAME_ENTRY_get_data(entry));
            const Utf8Owner text(raw);
            found = OBJ_cmp(X509_NAME_ENTRY_get_object(entry), object.get()) == 0 && length >= 0 &&
                    std::string_view(reinterpret_cast<const char*>(raw), static_cast<size_t>(length)) == value;
        }
        if (found) {
            ++next;
            continue;
        }
        // A value too long to show in full is shortened in the message.
        const std::string shown = value.size() > 40 ? value.substr(0, 32) + "... (" + std::to_string(value.size()) + " bytes)" : value;
        // The rule is worked out from the full value, so the length it quotes is the real one even
        // when the value is shown shortened.
        missing.push_back(name + "=" + shown + ": " + likelyRule(name, value));
    }
    ERR_clear_error();
    return missing;
}

// Goes from the surest finding to the vaguest: PEM text, no container framing, an unusable MAC
// count, no MAC, and last a list of what remains possible.
std::string containerFailure(std::string_view file, std::string_view bytes, bool emptyPasswordByDefault) {
    const std::string name(file);
    // For blank input find_first_not_of returns npos; min turns that into the size, so substr
    // gives an empty view instead of throwing.
    const auto text = bytes.substr(std::min(bytes.size(), bytes.find_first_not_of(" \t\r\n")));
    if (text.starts_with("-----BEGIN "))
        return name + " is PEM text, not a DER PKCS#12 container; for a certificate and its key, make one with "
                      "'openssl pkcs12 -export -in cert.pem -inkey key.pem -out " + name + ".p12'";
    // Only the framing is read: the plug-in has done whatever derivation the
    // container allows, and any done here again would cost as much.
    const Framing look = framing(bytes);
    ERR_clear_error();
    if (!look.container) {
        // Asked only once the framing has failed. Leading blanks are already gone, and a space or
        // tab further on rules base64 out.
        const bool base64 = !text.empty() && text.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n") == std::string_view::npos;
        if (base64)
            return name + " is base64 text, not the DER a container is stored as; decode it with "
                          "'openssl base64 -d -in " + name + " -out " + name + ".der'";
        return name + " is not a PKCS#12 container (a damaged or cut file, or a file of another kind)";
    }
    const std::string byDefault =
        emptyPasswordByDefault
            ? "; no password option was given and standard input is no terminal, so the empty password was tried"
            : "";
    // A missing count stands for the default of 1, which is within the limits, so only a written
    // one is examined.
    if (look.mac && look.macCount) {
        // Three cases are refused here: a count too large for 64 bits, one below 1 and one above
        // INT_MAX. The comparisons run only after the conversion has succeeded, so count holds a
        // real value.
        int64_t count = 0;
        if (!ASN1_INTEGER_get_int64(&count, look.macCount.get()) || count < 1 || count > INT_MAX)
            return "the container's MAC writes its iteration count as " + integerText(look.macCount.get()) +
                   ", which libcrypto would not use as written: P12_TO_PEM refuses such counts (docs/commands.md)";
        // No MAC of more iterations passes P12_TO_PEM's limit on work, whatever its hash.
        if (count > pwfacts::kMaxPkcs12Iterations)
            return "the container's MAC asks for " + std::to_string(count) +
                   " iterations, past the limits on work P12_TO_PEM holds a container to (docs/commands.md)";
    }
    if (!look.mac)
        return "the container has no MAC, so the password could not be checked: its contents did not open with it "
               "(a wrong password), or it holds no private key, or it passes the limits on work and size "
               "(docs/commands.md)" + byDefault;
    return "either the password is not the container's (a wrong password)" + byDefault +
           ", or the container holds no private key (certificates only), its contents could not be read, or it "
           "passes the limits on work and size (docs/commands.md)";
}

// Accepts the three spellings OBJ_txt2obj takes for this attribute, in their exact case.
std::string firstCommonName(const SubjectPairs& subject) {
    for (const auto& [name, value] : subject)
        if (name == "CN" || name == "commonName" || name == "2.5.4.3") return value;
    return "";
}

namespace {

// Given instead of a null callback, which would make OpenSSL ask for a passphrase on the terminal.
// With length 0 an encrypted key simply fails to load.
int noPassphrase(char*, int, int, void*) { return 0; }

// The PEM blocks of a text: their labels in order, and whether each read
// whole (the base64 and its lines); a damaged one ends the list.
struct Blocks {
    std::vector<std::string> labels;
    bool damaged = false;
};
// Each PEM_read_bio call continues where the last one stopped and passes over text between blocks.
Blocks blocksOf(std::string_view text) {
    Blocks out;
    BioOwner bio = memoryBio(text);
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        const int read = bio ? PEM_read_bio(bio.get(), &name, &header, &data, &length) : 0;
        // Saved at once, since the queue is cleared before the loop ends.
        const unsigned long error = read ? 0 : ERR_peek_last_error();
        if (read) out.labels.emplace_back(name);
        // After a failed read these pointers are still null, which OPENSSL_free accepts.
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (!read) {
            // "No start line" is how OpenSSL reports that no further block follows, so it is the
            // normal end; any other reason counts as damage.
            out.damaged = ERR_GET_REASON(error) != PEM_R_NO_START_LINE;
            ERR_clear_error();
            return out;
        }
    }
}

}  // namespace

std::string requestFault(const std::string& file, std::string_view request) {
    BioOwner bio = memoryBio(request);
    const RequestOwner read(bio ? PEM_read_bio_X509_REQ(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    ERR_clear_error();
    if (!read) return file + " holds no PEM certification request (CERTIFICATE REQUEST)";
    // A request is signed with the key it carries, so the check needs nothing from outside. The
    // pointer belongs to the request and must not be freed.
    EVP_PKEY* key = X509_REQ_get0_pubkey(read.get());
    if (!key || X509_REQ_verify(read.get(), key) != 1) {
        ERR_clear_error();
        return "the signature of the request in " + file + " does not hold: it was changed after it was signed";
    }
    // RSA and RSA-PSS have different ids, so both are named here and in the size check below.
    const int type = EVP_PKEY_get_base_id(key);
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_RSA_PSS && type != EVP_PKEY_EC && type != EVP_PKEY_ED25519 &&
        type != EVP_PKEY_ED448)
        return "the request in " + file + " is for a " + std::string(OBJ_nid2sn(type)) +
               " key; certificates are issued for RSA, EC, Ed25519 and Ed448 keys";
    if ((type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS) &&
        (EVP_PKEY_get_bits(key) < pwfacts::kMinKeyBits || EVP_PKEY_get_bits(key) > pwfacts::kMaxKeyBits))
        return "the request in " + file + " is for a " + std::to_string(EVP_PKEY_get_bits(key)) +
               "-bit RSA key; certificates are issued for " + std::to_string(pwfacts::kMinKeyBits) + " to " +
               std::to_string(pwfacts::kMaxKeyBits) + " bits";
    // Null when the request has no extensions; critical then stays 0 and the request is reported
    // as asking for no names.
    const ExtensionsOwner extensions(X509_REQ_get_extensions(read.get()));
    int critical = 0;
    const NamesOwner names(extensions ? static_cast<GENERAL_NAMES*>(X509V3_get_d2i(extensions.get(), NID_subject_alt_name,
                                                                                   &critical, nullptr))
                                      : nullptr);
    ERR_clear_error();
    // X509V3_get_d2i returns null both for an absent extension and for a repeated one, and only
    // critical tells them apart (-2 for repeated). This test must therefore come before the one
    // for missing names.
    if (critical == -2) return "the request in " + file + " holds two subjectAltName extensions";
    if (!names || sk_GENERAL_NAME_num(names.get()) == 0)
        return "the request in " + file + " asks for no alternative names, which clients read host names from";
    // Reached when the signature, key and names all read well, so what is left is the form of a
    // name or of the curve.
    return "an alternative name of the request in " + file +
           " is not in a form --san takes (DNS:name, IP:address, email:address, URI:uri; a host name outside ASCII "
           "as its A-label, xn--...), or its EC key's curve is given explicitly rather than named";
}

// The certificate is checked before the key, because the key is then compared with it. An empty or
// blank chain is accepted.
std::string containerInputsFault(const ContainerFiles& in) {
    const Blocks certificate = blocksOf(in.certificate);
    if (certificate.damaged) return in.certificateFile + " holds a damaged PEM block";
    if (certificate.labels.empty()) return in.certificateFile + " holds no PEM certificate";
    if (certificate.labels.size() > 1)
        return in.certificateFile + " holds " + std::to_string(certificate.labels.size()) +
               " PEM blocks, where it takes one certificate: give the others with --chain FILE";
    if (certificate.labels[0] != "CERTIFICATE") return in.certificateFile + " holds a " + certificate.labels[0] + ", not a CERTIFICATE";
    BioOwner bio = memoryBio(in.key);
    const PkeyOwner key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    ERR_clear_error();
    // The word ENCRYPTED occurs both in the PKCS#8 label and in the Proc-Type header of older
    // keys, so one search covers both.
    if (!key)
        return in.keyFile + " holds no unencrypted PEM private key" +
               (in.key.find("ENCRYPTED") != std::string_view::npos ? " (it is encrypted; decrypt it first)" : "");
    // A new BIO is needed, since blocksOf read the certificate through one of its own and bio held
    // the key.
    bio = memoryBio(in.certificate);
    const CertificateOwner read(bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    const bool matches = read && X509_check_private_key(read.get(), key.get()) == 1;
    ERR_clear_error();
    if (!matches) return in.keyFile + " is not the key of " + in.certificateFile;
    const Blocks chain = blocksOf(in.chain);
    if (chain.damaged) return in.chainFile + " holds a damaged PEM block";
    for (const std::string& label : chain.labels)
        if (label != "CERTIFICATE") return in.chainFile + " holds a " + label + " beside its certificates";
    // Text without a single PEM block is likely the wrong file, so it is told apart from a chain
    // that is merely blank.
    if (chain.labels.empty() && in.chain.find_first_not_of(" \t\r\n") != std::string_view::npos)
        return in.chainFile + " holds no PEM certificate";
    // A friendlyName is a BMPString: UTF-8 of at most three bytes a letter.
    for (unsigned char c : in.name)
        if (c >= 0xF0) return "the --name holds a letter past U+FFFF, which a container's friendly name cannot hold";
    return "";
}

}  // namespace pwcli
