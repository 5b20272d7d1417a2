// What the command line reads in the plug-in's outputs and inputs with
// libcrypto itself, to say what the plug-in's empty outputs leave unsaid.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pwcli {

using SubjectPairs = std::vector<std::pair<std::string, std::string>>;

// The entries asked for that the certificate's subject lacks, in order, each
// as "NAME=VALUE: the likely rule". Asked-for entries must appear in the
// subject in the order given; the plug-in leaves out those the library
// refuses. A certificate that cannot be read lacks them all.
std::vector<std::string> missingSubjectEntries(std::string_view certificatePem, const SubjectPairs& asked);

// Why a container gave nothing back, as far as its outer framing tells: no
// derivation is made again (the plug-in has made every one it admits).
// emptyPasswordByDefault: no password option was given and stdin was no
// terminal, so the empty password was tried.
std::string containerFailure(std::string_view file, std::string_view bytes, bool emptyPasswordByDefault);

// The subject's first CN value, as a container's friendly name; "" for none.
std::string firstCommonName(const SubjectPairs& subject);

// Why ISSUE_REQUESTED_CERTIFICATE gave nothing for this request, as far as
// libcrypto tells here ("" when nothing is seen wrong): no PEM request, a
// signature that does not hold, no alternative names, a key of another kind.
std::string requestFault(const std::string& file, std::string_view request);

// Why PEM_TO_P12 gave nothing for these texts ("" when nothing is seen
// wrong): a certificate file that is not one certificate, a key file
// without an unencrypted key or with another pair's, a chain file of
// anything but certificates, a name outside the Basic Multilingual Plane.
struct ContainerFiles {
    std::string certificateFile, keyFile, chainFile;
    std::string_view certificate, key, chain, name;
};
std::string containerInputsFault(const ContainerFiles& in);

}  // namespace pwcli
