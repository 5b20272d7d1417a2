/*
 * Turns typed C++ arguments into library commands run through a pwhost::Call. Arguments are added
 * in the order the command takes them, then empty texts as places for the results; the index each
 * addText returns is kept, and the results are read by it after run. Empty results are passed on
 * as they are, for the caller to judge.
 */
#include "PluginCalls.h"

#include <cstdlib>

#include "Call.h"
#include "loader/Plugin.h"

namespace pwcli {

std::filesystem::path bundlePath() {
    const char* chosen = std::getenv("PELLWICK_BUNDLE");
    // A variable set to nothing counts as unset, so the built-in default applies.
    if (chosen && *chosen) return chosen;
    return PELLWICK_DEFAULT_BUNDLE;
}

namespace {

// Commands 2 and 3 differ only by the array of alternative names (null: none).
CertificateOutputs callCertificateCommand(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                          const std::vector<std::pair<std::string, std::string>>& subject,
                                          const std::vector<std::string>* altNames) {
    // Host arrays have an element 0 of their own; the pairs go from element 1 on.
    std::vector<std::string> names{""};
    // Names and values stay parallel: the single pair ("CN", "a") gives {"", "CN"} and {"", "a"},
    // so one index finds both halves.
    std::vector<std::string> values{""};
    for (const auto& [name, value] : subject) {
        names.push_back(name);
        values.push_back(value);
    }
    pwhost::Call call;
    call.addLongint(digest);
    call.addLongint(bits);
    call.addLongint(days);
    call.addTextArray(names);
    call.addTextArray(values);
    // Null and an empty list differ: an empty list still adds an array, holding just element 0,
    // and so keeps the places of the arguments after it.
    if (altNames) {
        std::vector<std::string> elements{""};
        elements.insert(elements.end(), altNames->begin(), altNames->end());
        call.addTextArray(elements);
    }
    const int request = call.addText(std::string_view{});
    const int certificate = call.addText(std::string_view{});
    const int publicKey = call.addText(std::string_view{});
    const int privateKey = call.addText(std::string_view{});
    // Chosen by the same test that added the array, so the command always matches the number of
    // arguments.
    call.run(plugin, altNames ? "MAKE_SERVER_CERTIFICATE" : "MAKE_CERTIFICATE");
    return {call.text(request), call.text(certificate), call.text(publicKey), call.text(privateKey)};
}

}  // namespace

CertificateOutputs callMakeCertificate(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                       const std::vector<std::pair<std::string, std::string>>& subject) {
    return callCertificateCommand(plugin, digest, bits, days, subject, nullptr);
}

CertificateOutputs callMakeServerCertificate(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                             const std::vector<std::pair<std::string, std::string>>& subject,
                                             const std::vector<std::string>& altNames) {
    return callCertificateCommand(plugin, digest, bits, days, subject, &altNames);
}

ContainerOutputs callP12ToPem(pwhost::Plugin& plugin, std::string container, std::string_view password) {
    pwhost::Call call;
    call.addBlob(container);
    // Frees the container's bytes before the command runs; clear() would keep the memory. This
    // helps only if the caller moved its string in, and container is empty from here on.
    std::string().swap(container);
    call.addText(password);
    const int certificate = call.addText(std::string_view{});
    const int privateKey = call.addText(std::string_view{});
    call.run(plugin, "P12_TO_PEM");
    return {call.text(certificate), call.text(privateKey)};
}

}  // namespace pwcli
