/*
 * Loads an authority's certificate and key from a directory and finds reasons why they could not
 * issue a usable certificate. readAuthorityFiles throws a UsageError when the files are exposed to
 * others; its texts then go to authorityFault, which parses them and returns the first fault.
 * namesTheAuthorityRefuses compares a request's names with the authority's name constraints. The
 * checking functions return text, and an empty string means that nothing was found. They clear the
 * library's error queue after failed parses, so old errors are not taken for those of a later
 * call.
 */
#include "AuthorityFiles.h"

#include <cstdio>
#include <filesystem>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "CryptoOwners.h"
#include "InputFile.h"
#include "ReadableFile.h"

namespace pwcli {
namespace {

// An authority's certificate or key is a few kilobytes.
constexpr size_t kMaxPemBytes = 1024 * 1024;
// Says 1 MiB in words, so it changes together with kMaxPemBytes.
constexpr const char* kTooLarge = " is larger than 1 MiB, far more than any PEM certificate or key; refused";

// Supplies no passphrase. Given no callback at all, the PEM reader would ask for one on the
// terminal and a command run from a script would hang.
int noPassphrase(char*, int, int, void*) { return 0; }

std::string pathIn(const std::string& dir, std::string_view name) {
    return (std::filesystem::path(dir) / std::string(name)).string();
}

}  // namespace

// Refused rather than used: whoever can replace the authority's files can
// have certificates issued by an authority of their own choosing (or a key
// of theirs used as the authority's), and whoever can read its key can issue
// certificates that every machine trusting the authority accepts.
AuthorityTexts readAuthorityFiles(Subcommand about, const std::string& dir) {
    AuthorityTexts texts;
    // This call also checks the directory, so an exposed one is refused before the key is opened.
    // The false asks for the stricter form of both checks.
    texts.certificate = readAuthorityCertificate(about, dir, false);
    const std::string keyFile = pathIn(dir, kAuthorityKeyFile);
    texts.privateKey =
        readInputFile(about, keyFile, kMaxPemBytes, kTooLarge, Guard::Secret,
                      "; whoever can read or change the authority's key can make certificates that every machine "
                      "trusting the authority accepts: make it yours alone (chmod 600 " + keyFile +
                          "), and make a new authority if others may have read it");
    return texts;
}

// The directory is checked before the file because permissions on the file alone settle little:
// whoever can write in the directory can put another file in its place. anyOwner goes to the
// directory check and also chooses the guard for the file.
std::string readAuthorityCertificate(Subcommand about, const std::string& dir, bool anyOwner) {
    if (const auto exposed = othersCanReplaceIn(dir, anyOwner))
        throw UsageError(about, "refusing the authority in " + dir + ": " + *exposed +
                                    "; keep an authority in a directory only you can write in",
                         UsageError::Shown::Alone);
    return readInputFile(about, pathIn(dir, kAuthorityCertificateFile), kMaxPemBytes, kTooLarge,
                         anyOwner ? Guard::OwnerOnly : Guard::Unchangeable,
                         "; only its owner may be able to change it (chmod go-w)");
}

std::string authorityCertificateFault(const std::string& file, X509* certificate) {
    // Asking for the flags makes the library decode the extensions. EXFLAG_INVALID is tested
    // first, since the other answers mean little when that decoding failed.
    const uint32_t flags = X509_get_extension_flags(certificate);
    if ((flags & EXFLAG_INVALID) != 0) return file + " has extensions the library cannot read";
    if ((flags & EXFLAG_CA) == 0) return file + " is no authority: its basicConstraints do not say CA:TRUE";
    // Without a keyUsage extension the library returns all bits set, so such a certificate passes;
    // only one that has the extension and leaves out keyCertSign is refused.
    if ((X509_get_key_usage(certificate) & KU_KEY_CERT_SIGN) == 0)
        return file + " is no authority: its keyUsage lacks keyCertSign";
    if (X509_NAME_entry_count(X509_get_subject_name(certificate)) == 0)
        return file + " has an empty subject, which cannot name the issuer";
    return "";
}

// Returns the first fault only: the certificate's form, then its dates, then the key. The key
// comes last because it is compared with the parsed certificate.
std::string authorityFault(const std::string& dir, const AuthorityTexts& texts) {
    const std::string certificateFile = pathIn(dir, kAuthorityCertificateFile);
    const std::string keyFile = pathIn(dir, kAuthorityKeyFile);
    BioOwner bio = memoryBio(texts.certificate);
    const CertificateOwner certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    ERR_clear_error();
    if (!certificate) return certificateFile + " holds no PEM certificate";
    if (std::string fault = authorityCertificateFault(certificateFile, certificate.get()); !fault.empty()) return fault;
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate.get());
    const ASN1_TIME* notBefore = X509_get0_notBefore(certificate.get());
    // X509_cmp_current_time gives -1 for a time that is past, 1 for one to come and 0 on error.
    // Including 0 in both comparisons means a date that cannot be read is refused rather than
    // accepted.
    if (X509_cmp_current_time(notAfter) <= 0)
        return certificateFile + " expired on " + timeText(notAfter) +
               ": clients refuse every certificate it issues; make a new authority";
    if (X509_cmp_current_time(notBefore) >= 0)
        return certificateFile + " is not valid before " + timeText(notBefore) +
               ": clients refuse every certificate it issues until then (is this machine's clock right?)";
    bio = memoryBio(texts.privateKey);
    const PkeyOwner key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    ERR_clear_error();
    // The word ENCRYPTED stands in both encrypted PEM forms, the PKCS#8 "BEGIN ENCRYPTED PRIVATE
    // KEY" line and the older "Proc-Type: 4,ENCRYPTED" header, so one search covers both.
    if (!key)
        return keyFile + " holds no unencrypted PEM private key" +
               (texts.privateKey.find("ENCRYPTED") != std::string::npos ? " (it is encrypted; decrypt it first)" : "");
    // Compares the public half of the key with the one in the certificate. A mismatch would give
    // certificates whose signatures do not verify against this authority.
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        ERR_clear_error();
        return keyFile + " is not the key of " + certificateFile;
    }
    return "";
}

namespace {

// Whether the constraints admit a certificate of that subject and those
// names, as the verifier checks them (the plug-in's own check).
bool admitted(NAME_CONSTRAINTS* constraints, const X509_NAME* subject, GENERAL_NAME* name) {
    const CertificateOwner probe(X509_new());
    if (!probe || !X509_set_subject_name(probe.get(), subject)) return true;
    if (name) {
        NamesOwner names(GENERAL_NAMES_new());
        if (!names || !sk_GENERAL_NAME_push(names.get(), name)) return true;
        // The result is kept and tested only after the stack is emptied: returning in between
        // would let names free an element that still belongs to the request.
        const int added = X509_add1_ext_i2d(probe.get(), NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT);
        sk_GENERAL_NAME_zero(names.get());  // the name stays the request's
        if (added != 1) return true;
    }
    // Called for its effect, not its value: the library decodes the alternative names and keeps
    // them in the certificate, where the constraint check looks for them.
    X509_get_extension_flags(probe.get());  // its names, read as for any decoded certificate
    if (name) return NAME_CONSTRAINTS_check(probe.get(), constraints) == X509_V_OK;
    return NAME_CONSTRAINTS_check_CN(probe.get(), constraints) == X509_V_OK;
}

std::string nameText(const GENERAL_NAME* name) {
    int type = 0;
    const auto* value = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(name, &type));
    const std::string bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                            static_cast<size_t>(ASN1_STRING_length(value)));
    switch (type) {
        case GEN_DNS: return "DNS:" + bytes;
        case GEN_EMAIL: return "email:" + bytes;
        case GEN_URI: return "URI:" + bytes;
        // An address is raw bytes here: 4 give dotted decimal, 16 give eight hexadecimal groups
        // without "::", so ::1 reads "0:0:0:0:0:0:0:1". Another length leaves "?". The longest
        // text has 39 characters, well within the 64.
        case GEN_IPADD: {
            char text[64] = "?";
            const int family = bytes.size() == 16 ? 6 : 4;
            if (family == 4 && bytes.size() == 4)
                std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned char>(bytes[0]),
                              static_cast<unsigned char>(bytes[1]), static_cast<unsigned char>(bytes[2]),
                              static_cast<unsigned char>(bytes[3]));
            else if (family == 6)
                for (size_t i = 0, at = 0; i < 16; i += 2)
                    at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, i ? ":%x" : "%x",
                                                            static_cast<unsigned char>(bytes[i]) << 8 |
                                                                static_cast<unsigned char>(bytes[i + 1])));
            return std::string("IP:") + text;
        }
        default: return "a name";
    }
}

}  // namespace

std::string namesTheAuthorityRefuses(const AuthorityTexts& texts, std::string_view requestPem) {
    const CertificateOwner authority = readCertificatePem(texts.certificate);
    BioOwner bio = memoryBio(requestPem);
    const RequestOwner request(bio ? PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    if (!authority || !request) return "";
    const NameConstraintsOwner constraints(static_cast<NAME_CONSTRAINTS*>(
        X509_get_ext_d2i(authority.get(), NID_name_constraints, nullptr, nullptr)));
    if (!constraints) return "";
    const X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    std::string refused;
    bool dns = false;
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request.get());
    // The names are decoded into objects of their own, which is why the extensions can be freed
    // right after. names is null when the request has no alternative names, and the loop is then
    // skipped.
    const NamesOwner names(
        static_cast<GENERAL_NAMES*>(X509V3_get_d2i(extensions, NID_subject_alt_name, nullptr, nullptr)));
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        dns = dns || name->type == GEN_DNS;
        if (!admitted(constraints.get(), subject, name)) refused += (refused.empty() ? "" : ", ") + nameText(name);
    }
    if (!dns && !admitted(constraints.get(), subject, nullptr)) {
        // Starting from -1 finds the first common name in the subject. The text is built with its
        // length because an ASN.1 string may hold zero bytes.
        const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        const ASN1_STRING* cn = at >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)) : nullptr;
        refused += std::string(refused.empty() ? "" : ", ") + "the common name " +
                   (cn ? std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(cn)),
                                     static_cast<size_t>(ASN1_STRING_length(cn)))
                       : "");
    }
    ERR_clear_error();
    return refused;
}

}  // namespace pwcli
