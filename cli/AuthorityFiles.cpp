#include "AuthorityFiles.h"

#include <filesystem>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "CryptoOwners.h"
#include "InputFile.h"

namespace pwcli {
namespace {

// An authority's certificate or key is a few kilobytes.
constexpr size_t kMaxPemBytes = 1024 * 1024;
constexpr const char* kTooLarge = " is larger than 1 MiB, far more than any PEM certificate or key; refused";

int noPassphrase(char*, int, int, void*) { return 0; }

std::string pathIn(const std::string& dir, std::string_view name) {
    return (std::filesystem::path(dir) / std::string(name)).string();
}

}  // namespace

AuthorityTexts readAuthorityFiles(Subcommand about, const std::string& dir) {
    AuthorityTexts texts;
    texts.certificate = readAuthorityCertificate(about, dir);
    texts.privateKey = readInputFile(about, pathIn(dir, kAuthorityKeyFile), kMaxPemBytes, kTooLarge);
    return texts;
}

std::string readAuthorityCertificate(Subcommand about, const std::string& dir) {
    return readInputFile(about, pathIn(dir, kAuthorityCertificateFile), kMaxPemBytes, kTooLarge);
}

std::string authorityCertificateFault(const std::string& file, X509* certificate) {
    const uint32_t flags = X509_get_extension_flags(certificate);
    if ((flags & EXFLAG_INVALID) != 0) return file + " has extensions the library cannot read";
    if ((flags & EXFLAG_CA) == 0) return file + " is no authority: its basicConstraints do not say CA:TRUE";
    if ((X509_get_key_usage(certificate) & KU_KEY_CERT_SIGN) == 0)
        return file + " is no authority: its keyUsage lacks keyCertSign";
    if (X509_NAME_entry_count(X509_get_subject_name(certificate)) == 0)
        return file + " has an empty subject, which cannot name the issuer";
    return "";
}

std::string authorityFault(const std::string& dir, const AuthorityTexts& texts) {
    const std::string certificateFile = pathIn(dir, kAuthorityCertificateFile);
    const std::string keyFile = pathIn(dir, kAuthorityKeyFile);
    BioOwner bio = memoryBio(texts.certificate);
    const CertificateOwner certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    ERR_clear_error();
    if (!certificate) return certificateFile + " holds no PEM certificate";
    if (std::string fault = authorityCertificateFault(certificateFile, certificate.get()); !fault.empty()) return fault;
    bio = memoryBio(texts.privateKey);
    const PkeyOwner key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    ERR_clear_error();
    if (!key)
        return keyFile + " holds no unencrypted PEM private key" +
               (texts.privateKey.find("ENCRYPTED") != std::string::npos ? " (it is encrypted; decrypt it first)" : "");
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        ERR_clear_error();
        return keyFile + " is not the key of " + certificateFile;
    }
    return "";
}

}  // namespace pwcli
