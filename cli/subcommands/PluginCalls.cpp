/*
 * Runs the plug-in's commands by name and hands their results back as plain strings. Each call
 * builds its own pwhost::Call, adds the inputs in the order the command takes them, adds empty
 * outputs after them, runs the command and only then reads the outputs. Parameters are told apart
 * by position alone, so adding, dropping or reordering one shifts those behind it. The helpers in
 * the unnamed namespace hold what the commands have in common: arrays with a leading element, text
 * outputs read by position, and the unpacking into result structs. No state is kept here between
 * calls.
 */
#include "PluginCalls.h"

#include <cstdlib>

#include "Call.h"
#include "loader/Plugin.h"

namespace pwcli {

std::filesystem::path bundlePath() {
    const char* chosen = std::getenv("PELLWICK_BUNDLE");
    // A variable set to the empty string counts as unset, so the default applies rather than an
    // empty path. The returned path holds its own copy of the text, independent of the
    // environment.
    if (chosen && *chosen) return chosen;
    return PELLWICK_DEFAULT_BUNDLE;
}

namespace {

using SubjectPairs = std::vector<std::pair<std::string, std::string>>;

// Host arrays have an element 0 of their own; the entries go from element 1 on.
void addSubject(pwhost::Call& call, const SubjectPairs& subject) {
    // The two arrays run in parallel: entry i of names belongs to entry i of values. A subject of
    // CN=a and O=b gives names "", "CN", "O" and values "", "a", "b". Repeated names stay as
    // separate entries in the caller's order, and an empty subject still gives two arrays of one
    // element.
    std::vector<std::string> names{""};
    std::vector<std::string> values{""};
    for (const auto& [name, value] : subject) {
        names.push_back(name);
        values.push_back(value);
    }
    call.addTextArray(names);
    call.addTextArray(values);
}

// An empty list still adds an array, holding element 0 alone, so the parameters behind it keep
// their positions.
void addAltNames(pwhost::Call& call, const std::vector<std::string>& altNames) {
    std::vector<std::string> elements{""};
    elements.insert(elements.end(), altNames.begin(), altNames.end());
    call.addTextArray(elements);
}

// The command run with the parameters already added and count empty text
// outputs after them; the outputs, in order.
std::vector<std::string> runWithTextOutputs(pwhost::Plugin& plugin, pwhost::Call& call, const char* command,
                                            int count) {
    // addText gives back a number for each parameter, kept here because the inputs before the
    // outputs differ in count from command to command. The same numbers fetch the texts after the
    // run. The result has exactly count elements, which is what lets callers index it without a
    // size check.
    std::vector<int> at;
    for (int i = 0; i < count; ++i) at.push_back(call.addText(std::string_view{}));
    call.run(plugin, command);
    std::vector<std::string> out;
    for (const int n : at) out.push_back(call.text(n));
    return out;
}

// Commands 2, 3 and 5 share their four outputs.
CertificateOutputs runWithFourOutputs(pwhost::Plugin& plugin, pwhost::Call& call, const char* command) {
    std::vector<std::string> out = runWithTextOutputs(plugin, call, command, 4);
    // The braces fill the struct in its declaration order: request, certificate, publicKey,
    // privateKey. Reordering the fields in the header would swap results without a compile error,
    // as all four are strings.
    return {std::move(out[0]), std::move(out[1]), std::move(out[2]), std::move(out[3])};
}

// Commands 4 and 9 share their two outputs.
AuthorityOutputs runWithAuthorityOutputs(pwhost::Plugin& plugin, pwhost::Call& call, const char* command) {
    std::vector<std::string> out = runWithTextOutputs(plugin, call, command, 2);
    return {std::move(out[0]), std::move(out[1])};
}

// Commands 2 and 3 differ only by the array of alternative names (null: none).
CertificateOutputs callCertificateCommand(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                          const SubjectPairs& subject, const std::vector<std::string>* altNames) {
    pwhost::Call call;
    call.addLongint(digest);
    call.addLongint(bits);
    call.addLongint(days);
    addSubject(call, subject);
    // The pointer decides both the extra array and the command name below; the two tests must
    // agree, or the command gets the wrong number of parameters.
    if (altNames) addAltNames(call, *altNames);
    return runWithFourOutputs(plugin, call, altNames ? "MAKE_SERVER_CERTIFICATE" : "MAKE_CERTIFICATE");
}

}  // namespace

CertificateOutputs callMakeCertificate(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                       const std::vector<std::pair<std::string, std::string>>& subject) {
    return callCertificateCommand(plugin, digest, bits, days, subject, nullptr);
}

CertificateOutputs callMakeServerCertificate(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                             const std::vector<std::pair<std::string, std::string>>& subject,
                                             const std::vector<std::string>& altNames) {
    // The address is never null, so an empty list still selects MAKE_SERVER_CERTIFICATE, with an
    // array of element 0 only.
    return callCertificateCommand(plugin, digest, bits, days, subject, &altNames);
}

AuthorityOutputs callMakeAuthority(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                   const SubjectPairs& subject) {
    pwhost::Call call;
    call.addLongint(digest);
    call.addLongint(bits);
    call.addLongint(days);
    addSubject(call, subject);
    return runWithAuthorityOutputs(plugin, call, "MAKE_AUTHORITY");
}

CertificateOutputs callIssueServerCertificate(pwhost::Plugin& plugin, std::string_view issuerCertificate,
                                              std::string_view issuerPrivateKey, int32_t digest, int32_t bits,
                                              int32_t days, const SubjectPairs& subject,
                                              const std::vector<std::string>& altNames) {
    pwhost::Call call;
    call.addText(issuerCertificate);
    call.addText(issuerPrivateKey);
    call.addLongint(digest);
    call.addLongint(bits);
    call.addLongint(days);
    addSubject(call, subject);
    addAltNames(call, altNames);
    return runWithFourOutputs(plugin, call, "ISSUE_SERVER_CERTIFICATE");
}

std::string callAcmeKey(pwhost::Plugin& plugin, std::string_view kind) {
    pwhost::Call call;
    call.addText(kind);
    return runWithTextOutputs(plugin, call, "ACME_KEY", 1)[0];
}

std::string callAcmeJws(pwhost::Plugin& plugin, std::string_view accountKey, std::string_view kid, std::string_view url,
                        std::string_view nonce, std::string_view payload) {
    pwhost::Call call;
    for (const std::string_view text : {accountKey, kid, url, nonce, payload}) call.addText(text);
    return runWithTextOutputs(plugin, call, "ACME_JWS", 1)[0];
}

std::pair<std::string, std::string> callAcmeKeyAuthorization(pwhost::Plugin& plugin, std::string_view accountKey,
                                                             std::string_view token) {
    pwhost::Call call;
    call.addText(accountKey);
    call.addText(token);
    std::vector<std::string> out = runWithTextOutputs(plugin, call, "ACME_KEY_AUTHORIZATION", 2);
    return {std::move(out[0]), std::move(out[1])};
}

std::pair<std::string, std::string> callAcmeCsr(pwhost::Plugin& plugin, const std::vector<std::string>& names,
                                                std::string_view kind, std::string_view givenKey) {
    pwhost::Call call;
    addAltNames(call, names);  // element 0 the host's own, as for the alternative names
    call.addText(kind);
    call.addText(givenKey);
    std::vector<std::string> out = runWithTextOutputs(plugin, call, "ACME_CSR", 2);
    return {std::move(out[0]), std::move(out[1])};
}

ContainerOutputs callP12ToPemChain(pwhost::Plugin& plugin, std::string container, std::string_view password) {
    pwhost::Call call;
    call.addBlob(container);
    // Swapping with a temporary gives up the string's storage, where clear() may keep the
    // capacity. The parameter is taken by value, so a caller has to move its string in; otherwise
    // its own copy lives on during the run.
    std::string().swap(container);
    call.addText(password);
    std::vector<std::string> out = runWithTextOutputs(plugin, call, "P12_TO_PEM_CHAIN", 3);
    return {std::move(out[0]), std::move(out[1]), std::move(out[2])};
}

std::string callPemToP12(pwhost::Plugin& plugin, const ContainerInputs& in) {
    pwhost::Call call;
    call.addText(in.certificate);
    call.addText(in.privateKey);
    call.addText(in.chain);
    call.addText(in.password);
    call.addText(in.friendlyName);
    call.addLongint(in.iterations);
    // The flag travels as a number, 1 or 0, after the iterations.
    call.addLongint(in.legacy ? 1 : 0);
    // The one output here is a BLOB, not a text, so runWithTextOutputs does not fit; its number is
    // kept to read it after the run.
    const int container = call.addBlob(std::string_view{});
    call.run(plugin, "PEM_TO_P12");
    const auto bytes = call.blob(container);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

CertificateOutputs callTlsCertificate(pwhost::Plugin& plugin, const std::string* issuerCertificate,
                                      const std::string* issuerPrivateKey, int32_t digest, std::string_view keyKind,
                                      int32_t days, const SubjectPairs& subject, const std::vector<std::string>& altNames,
                                      std::string_view use) {
    pwhost::Call call;
    // The issuer's texts come as a pair: with a certificate given, the key is dereferenced
    // unchecked and must not be null. Without a certificate the key is ignored, and the digest
    // becomes the first parameter.
    if (issuerCertificate) {
        call.addText(*issuerCertificate);
        call.addText(*issuerPrivateKey);
    }
    call.addLongint(digest);
    call.addText(keyKind);
    call.addLongint(days);
    addSubject(call, subject);
    addAltNames(call, altNames);
    call.addText(use);
    // The same test as above picks the name, so ISSUE_TLS_CERTIFICATE goes with the two leading
    // texts and MAKE_TLS_CERTIFICATE without them.
    return runWithFourOutputs(plugin, call, issuerCertificate ? "ISSUE_TLS_CERTIFICATE" : "MAKE_TLS_CERTIFICATE");
}

AuthorityOutputs callMakeTlsAuthority(pwhost::Plugin& plugin, int32_t digest, std::string_view keyKind, int32_t days,
                                      const SubjectPairs& subject) {
    pwhost::Call call;
    call.addLongint(digest);
    call.addText(keyKind);
    call.addLongint(days);
    addSubject(call, subject);
    return runWithAuthorityOutputs(plugin, call, "MAKE_TLS_AUTHORITY");
}

std::string callIssueRequestedCertificate(pwhost::Plugin& plugin, std::string_view issuerCertificate,
                                          std::string_view issuerPrivateKey, std::string_view request, int32_t digest,
                                          int32_t days, std::string_view use) {
    pwhost::Call call;
    call.addText(issuerCertificate);
    call.addText(issuerPrivateKey);
    call.addText(request);
    call.addLongint(digest);
    call.addLongint(days);
    call.addText(use);
    // One output is asked for, so element 0 exists even when the command leaves it empty.
    return runWithTextOutputs(plugin, call, "ISSUE_REQUESTED_CERTIFICATE", 1)[0];
}

}  // namespace pwcli
