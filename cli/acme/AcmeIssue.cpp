// acme issue and acme renew: an order from an ACME server, its http-01
// challenges answered, finalized with a request the plug-in makes (and
// every request signed by it), the chain written as the other subcommands
// write their files.
#include <sys/stat.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "AcmeAccount.h"
#include "AcmeChallenges.h"
#include "AcmeClient.h"
#include "AcmeHttp.h"
#include "ChainFiles.h"
#include "CertificateFacts.h"
#include "OpenSSLOwners.h"
#include "PemText.h"
#include "InputFile.h"
#include "loader/Plugin.h"
#include "Output.h"
#include "OutputDirectory.h"
#include "PluginCalls.h"
#include "Report.h"
#include "Subcommands.h"

namespace pwcli {
namespace {

using nlohmann::json;

constexpr const char* kRenewalFile = "renewal.json";
constexpr size_t kMaxRecordBytes = 64 * 1024;

// Absent and non-string members both read as empty, so one empty() test covers missing and
// malformed values, from the server or from a record.
std::string member(const json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Rewrites the URL alphabet to the standard one and pads to a multiple of four, as EVP_DecodeBlock
// expects. Text it cannot decode gives an empty string.
std::string base64UrlDecoded(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (standard.size() % 4) standard += '=';
    std::string out(standard.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(standard.data()),
                                       static_cast<int>(standard.size()));
    // EVP_DecodeBlock counts the zero bytes that stand for padding, so they are cut off here: 3
    // characters are padded to 4 and decode to 3 bytes, padding is 1, and 2 bytes remain. For a
    // length that is a multiple of four the outer % 4 makes padding 0 instead of 4.
    const size_t padding = (4 - text.size() % 4) % 4;
    if (length < 0 || static_cast<size_t>(length) < padding) return {};
    out.resize(static_cast<size_t>(length) - padding);
    return out;
}

// The identifiers of the order, as the plug-in wrote them into the request:
// host names as A-labels, addresses as text.
json identifiersOf(const std::string& csr) {
    const std::string der = base64UrlDecoded(csr);
    // d2i_X509_REQ advances the pointer it is given, hence a separate one.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    const RequestOwner request(
        d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
    json identifiers = json::array();
    if (!request) return identifiers;
    // Both this call and the next hand over objects the caller must free, which the owners do; a
    // request without the extension leaves names null and the loop does not run.
    const ExtensionStackOwner extensions(
        X509_REQ_get_extensions(request.get()));
    const GeneralNamesOwner names(
        static_cast<GENERAL_NAMES*>(X509V3_get_d2i(extensions.get(), NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type == GEN_DNS) {
            // An ASN.1 string carries its own length and need not end in a zero, so the text is
            // built from pointer and length.
            const ASN1_IA5STRING* text = name->d.dNSName;
            identifiers.push_back({{"type", "dns"},
                                   {"value", std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                                         static_cast<size_t>(ASN1_STRING_length(text)))}});
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* bytes = name->d.iPAddress;
            char text[INET6_ADDRSTRLEN] = {};
            // The entry holds raw bytes, 4 for IPv4 and 16 for IPv6, which inet_ntop turns into
            // the text form the order needs.
            const int family = ASN1_STRING_length(bytes) == 4 ? AF_INET : AF_INET6;
            if (inet_ntop(family, ASN1_STRING_get0_data(bytes), text, sizeof text))
                identifiers.push_back({{"type", "ip"}, {"value", text}});
        }
    }
    return identifiers;
}

struct Chain {
    std::string certificate;  // the leaf
    std::string chain;        // the certificates above it, in the server's order
};

// The chain the server sent, checked to be for this key and these names.
Chain splitChain(const std::string& step, const std::string& pem, const std::string& privateKey, const json& identifiers) {
    const BioOwner bio = memoryBio(pem);
    std::vector<CertificateOwner> certificates;
    // PEM_read_bio_X509 gives null at the end of the text as well as on a block it cannot read, so
    // the loop takes the certificates up to there. The error this leaves in OpenSSL's queue is
    // cleared afterwards.
    while (bio) {
        CertificateOwner certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate) break;
        certificates.push_back(std::move(certificate));
    }
    ERR_clear_error();
    if (certificates.empty()) throw AcmeRefusal(step + ": the server's answer holds no PEM certificate");
    const BioOwner keyBio = memoryBio(privateKey);
    const PkeyOwner key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
    // The server's first certificate has to be the leaf: its public key is compared with the key
    // made for this order, so that a certificate and a private key that do not belong together are
    // not written side by side.
    if (!key || X509_check_private_key(certificates.front().get(), key.get()) != 1)
        throw AcmeRefusal(step + ": the server's certificate is not for the order's key");
    for (const json& identifier : identifiers) {
        const std::string value = member(identifier, "value");
        // Addresses and host names need different checks, as X509_check_host does not look at IP
        // entries. Either gives 1 for a match; 0 and the negative error values are refused alike.
        const int matched = member(identifier, "type") == "ip"
                                ? X509_check_ip_asc(certificates.front().get(), value.c_str(), 0)
                                : X509_check_host(certificates.front().get(), value.data(), value.size(), 0, nullptr);
        if (matched != 1) throw AcmeRefusal(step + ": the server's certificate is not for " + printable(value));
    }
    Chain out;
    // Each certificate is written out again from its parsed form, so text the server put between
    // the blocks does not reach the files. The first goes to certificate and the others to chain,
    // which stays empty for a lone leaf.
    for (size_t i = 0; i < certificates.size(); ++i) {
        X509* certificate = certificates[i].get();
        const BioOwner text(BIO_new(BIO_s_mem()));
        if (!text || PEM_write_bio_X509(text.get(), certificate) != 1) throw AcmeRefusal(step + ": cannot write the chain");
        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, so the bytes are copied before text goes at
        // the end of the round.
        const long length = BIO_get_mem_data(text.get(), &data);
        (i == 0 ? out.certificate : out.chain).append(data, static_cast<size_t>(length));
    }
    ERR_clear_error();
    return out;
}

std::string absolute(const std::string& path) { return std::filesystem::absolute(path).lexically_normal().string(); }

// What acme renew orders again.
std::string renewalRecord(const AcmeOrderArgs& order, const std::string& folder) {
    // Paths are stored absolute, so that a renewal started from another working directory finds
    // the same account folder, web root and bundle.
    json record = {{"directory", order.directory}, {"domains", order.domains}, {"account", absolute(folder)},
                   {"key", order.keyKind}};
    if (order.email) record["email"] = *order.email;
    if (order.httpPort)
        record["httpPort"] = order.httpPort->address.empty()
                                 ? std::to_string(order.httpPort->port)
                                 : "[" + order.httpPort->address + "]:" + std::to_string(order.httpPort->port);
    if (order.webroot) record["webroot"] = absolute(*order.webroot);
    if (order.caBundle) record["caBundle"] = absolute(*order.caBundle);
    return record.dump(2) + "\n";
}

// Reads back what renewalRecord wrote, but checks it like user input, since the file can be edited
// between runs. Optional members that are absent or empty leave the order's defaults in place.
AcmeOrderArgs orderFromRecord(Subcommand about, const std::string& path, const std::string& text) {
    const json record = json::parse(text, nullptr, false);
    AcmeOrderArgs order;
    // This does not return: the lines after a check rely on the check having passed.
    const auto fail = [&](const std::string& why) -> void { throw UsageError(about, path + ": " + why, UsageError::Shown::Alone); };
    if (!record.is_object()) fail("no JSON object");
    order.directory = member(record, "directory");
    if (!order.directory.starts_with("https://")) fail("no https directory");
    if (const auto domains = record.find("domains"); domains != record.end() && domains->is_array())
        for (const json& domain : *domains)
            if (domain.is_string() && !domain.get<std::string>().empty()) order.domains.push_back(domain.get<std::string>());
    if (order.domains.empty()) fail("no domains");
    if (const std::string account = member(record, "account"); !account.empty()) order.accountDir = account;
    if (const std::string email = member(record, "email"); !email.empty()) order.email = email;
    if (const std::string port = member(record, "httpPort"); !port.empty()) {
        order.httpPort = parseHttpListen(port);
        if (!order.httpPort) fail("httpPort is no port");
    }
    if (const std::string webroot = member(record, "webroot"); !webroot.empty()) order.webroot = webroot;
    // The two negations are equal when both are set or both are unset, so what passes has exactly
    // one way to answer challenges.
    if (!order.httpPort == !order.webroot) fail("neither httpPort nor webroot, or both");
    if (const std::string bundle = member(record, "caBundle"); !bundle.empty()) order.caBundle = bundle;
    order.keyKind = member(record, "key");
    if (order.keyKind != "rsa" && order.keyKind != "p256") fail("key is neither rsa nor p256");
    return order;
}

struct Issued {
    Chain chain;
    std::string privateKey;
};

// The protocol, from the directory to the download.
Issued runOrder(Subcommand about, pwhost::Plugin& plugin, AcmeClient& acme, ChallengeResponder& responder,
                const AcmeOrderArgs& order, const std::string& accountKeyText,
                const std::function<void(const std::string&)>& progress) {
    acme.readDirectory();
    acme.useAccount(accountKeyText, order.email);

    // The certificate's key and request first: the order's identifiers are
    // the names as the request carries them (A-labels for names outside ASCII).
    const auto [csr, privateKey] = callAcmeCsr(plugin, order.domains, order.keyKind, "");
    if (csr.empty() || privateKey.empty())
        throw UsageError(about, "ACME_CSR refused the names: each --domain must be a host name (labels of letters, "
                                "digits and '-', a first label '*' for a wildcard) or an IP address");
    const json identifiers = identifiersOf(csr);

    HttpResponse created;
    json current = acme.postJson("new order", acme.directoryUrl("newOrder"), json{{"identifiers", identifiers}}.dump(),
                                 &created);
    // The polls further down need the order's URL, which the server gives in this header and not
    // in the order object.
    const std::string orderUrl = created.header("location");
    if (orderUrl.empty()) throw AcmeRefusal("new order: the server gave the order no URL (Location)");
    std::string names;
    for (const json& identifier : identifiers) names += (names.empty() ? "" : ", ") + printable(member(identifier, "value"));
    progress("order " + printable(orderUrl) + " for " + names);

    struct Pending {
        std::string name;
        std::string url;
    };
    std::vector<Pending> pending;
    // The challenges are answered for the whole list before the first result is awaited, so the
    // server can validate several names at the same time.
    if (const auto authorizations = current.find("authorizations"); authorizations != current.end() && authorizations->is_array())
        for (const json& url : *authorizations) {
            if (!url.is_string()) continue;
            const json authorization = acme.postJson("authorization", url.get<std::string>(), "");
            const std::string name = printable(member(authorization.value("identifier", json::object()), "value"));
            const std::string status = member(authorization, "status");
            // The server may still hold an earlier proof for this name; there is then nothing to
            // answer and nothing to poll.
            if (status == "valid") {
                progress("authorization " + name + ": valid already");
                continue;
            }
            if (status != "pending")
                throw AcmeRefusal("authorization " + name + ": the server holds it as " + printable(status));
            const json* challenge = nullptr;
            std::string offered;
            // A named copy, because challenge points into it after the loop and would dangle if
            // the loop ran over a temporary.
            const json challenges = authorization.value("challenges", json::array());
            for (const json& one : challenges) {
                if (member(one, "type") == "http-01") challenge = &one;
                offered += (offered.empty() ? "" : ", ") + printable(member(one, "type"));
            }
            if (!challenge)
                throw AcmeRefusal("authorization " + name + ": the server offers no http-01 challenge (it offers " +
                                  offered + ")");
            const auto [keyAuthorization, dnsValue] =
                callAcmeKeyAuthorization(plugin, accountKeyText, member(*challenge, "token"));
            if (keyAuthorization.empty())
                throw AcmeRefusal("challenge http-01 for " + name + ": its token is no base64url text");
            // In place before the server is told, because it may fetch the token as soon as the
            // next request arrives.
            responder.add(member(*challenge, "token"), keyAuthorization);
            // The payload is an empty JSON object: under RFC 8555 that says the challenge is
            // ready, while an empty payload would merely read it.
            acme.postJson("challenge http-01 for " + name, member(*challenge, "url"), "{}");
            progress("challenge http-01 for " + name + ": answered on " + responder.where());
            pending.push_back({name, url.get<std::string>()});
        }
    for (const Pending& one : pending) {
        const json authorization = acme.pollWhile("authorization " + one.name, one.url, {"pending"});
        const std::string status = member(authorization, "status");
        if (status == "valid") {
            progress("authorization " + one.name + ": valid");
            continue;
        }
        std::string why;
        // Looks for a challenge that carries an error; where several do, the text of the last one
        // is reported.
        for (const json& challenge : authorization.value("challenges", json::array()))
            if (const auto error = challenge.find("error"); error != challenge.end() && error->is_object())
                why = problemText(*error);
        throw AcmeRefusal("challenge http-01 for " + one.name + " failed (authorization " + printable(status) + ")" +
                          (why.empty() ? std::string() : ": " + why));
    }

    const auto orderFailed = [](const json& resource) {
        const std::string status = member(resource, "status");
        const auto error = resource.find("error");
        return "order " + printable(status) +
               (error != resource.end() && error->is_object() ? ": " + problemText(*error) : std::string());
    };
    // The order may lag behind its authorizations, so it is polled until it leaves pending.
    // Finalizing needs the ready state, and another status, such as invalid, ends the run.
    current = acme.pollWhile("order", orderUrl, {"pending"});
    if (member(current, "status") != "ready") throw AcmeRefusal(orderFailed(current));
    acme.postJson("finalize", member(current, "finalize"), json{{"csr", csr}}.dump());
    progress("finalize: request sent");
    // Ready is waited out here too: the server may not have moved the order on yet when it is
    // first asked after finalize.
    current = acme.pollWhile("order", orderUrl, {"pending", "ready", "processing"});
    if (member(current, "status") != "valid") throw AcmeRefusal(orderFailed(current));
    const std::string certificateUrl = member(current, "certificate");
    if (certificateUrl.empty()) throw AcmeRefusal("order: valid, but the server names no certificate");
    // Goes through post and not postJson, as the answer is PEM text; the Accept value asks for the
    // chain in that form.
    const HttpResponse download = acme.post("certificate", certificateUrl, "", "application/pem-certificate-chain");
    Issued issued{splitChain("certificate", download.body, privateKey, identifiers), privateKey};
    progress("certificate " + printable(certificateUrl) + " downloaded");
    return issued;
}

int issue(Subcommand about, const AcmeOrderArgs& order, const std::string& outDir) {
    const std::string self(subcommand(about).name);
    const auto progress = [&](const std::string& line) { reportLine(self, line); };
    if (order.caBundle) {
        // Checked before an account key or an order is made, so that a mistyped path shows as a
        // usage error and not as a failed TLS check later. stat follows links, so a link to a
        // regular file passes.
        struct stat status {};
        if (stat(order.caBundle->c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            throw UsageError(about, "--ca-bundle " + *order.caBundle + " is no readable file", UsageError::Shown::Alone);
    }
    const std::string folder = accountFolder(about, order);
    // Prepared first: an --out the run cannot write is refused before an
    // account key is made.
    PreparedDirectory prepared(about, outDir);
    pwhost::Plugin plugin(bundlePath());
    const std::string accountKeyText = accountKey(about, plugin, folder, progress);
    // Bound or made before the order, so that a port in use costs nothing.
    const std::unique_ptr<ChallengeResponder> responder = makeResponder(about, order);
    HttpClient http(order.caBundle);
    // The client keeps references to plugin and http, so both are declared before it and destroyed
    // after it.
    AcmeClient acme(plugin, http, order.directory, progress);
    Issued issued;
    // A refusal by the server returns 1 and a transport failure 2; neither has touched the output
    // files, which are written further down. A UsageError from runOrder is not caught here and
    // passes on to the caller.
    try {
        issued = runOrder(about, plugin, acme, *responder, order, accountKeyText, progress);
    } catch (const AcmeRefusal& refusal) {
        reportLine(self, std::string(refusal.what()) + "; nothing written");
        return 1;
    } catch (const TransportError& failure) {
        reportLine(self, std::string(failure.what()) + "; nothing written");
        return 2;
    }
    const std::string fullchain = fullChain(issued.chain.certificate, issued.chain.chain);
    const std::string record = renewalRecord(order, folder);
    // All five texts are complete before the first is written, so a failure in making them leaves
    // the files of an earlier run as they were.
    const OutputFile files[] = {{"certificate.pem", issued.chain.certificate, false},
                                {kChainFile, issued.chain.chain, false},
                                {kFullChainFile, fullchain, false},
                                {"private-key.pem", issued.privateKey, true},
                                {kRenewalFile, record, false}};
    writeOutputFiles(about, prepared, files);
    prepared.keep();
    progress("written to " + outDir + ": certificate.pem, chain.pem, fullchain.pem, private-key.pem, renewal.json");
    return 0;
}

}  // namespace

int runAcmeIssue(const AcmeIssueArgs& args) { return issue(Subcommand::AcmeIssue, args.order, args.outDir); }

// Reads the record and the certificate an earlier run left in the folder, decides from the end
// date whether to act, and goes through issue with the recorded settings and the same folder. The
// record is read first, so a damaged one is reported even while the certificate is not due.
int runAcmeRenew(const AcmeRenewArgs& args) {
    const Subcommand self = Subcommand::AcmeRenew;
    const std::string recordPath = args.outDir + "/" + kRenewalFile;
    const std::string record = readInputFile(self, recordPath, kMaxRecordBytes, "is larger than any renewal.json");
    const AcmeOrderArgs order = orderFromRecord(self, recordPath, record);
    const std::string certificatePath = args.outDir + "/certificate.pem";
    const std::string pem = readInputFile(self, certificatePath, kMaxRecordBytes, "is larger than any certificate");
    const CertificateOwner certificate = readCertificatePem(pem);
    if (!certificate) throw UsageError(self, certificatePath + " holds no PEM certificate", UsageError::Shown::Alone);
    int days = 0;
    int seconds = 0;
    if (!ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(certificate.get())))
        throw UsageError(self, certificatePath + ": its end date cannot be read", UsageError::Shown::Alone);
    // ASN1_TIME_diff counts from now and gives both parts the same sign. A certificate that ended
    // two hours ago has days 0 and seconds -7200, which a test of days alone would miss.
    const bool ended = days < 0 || seconds < 0;
    // Whole days are compared: with args.days at 30, a certificate with 29 days and 23 hours left
    // is due, and one with 30 days and an hour is not.
    const bool due = ended || days < args.days;
    if (!due) {
        reportLine("acme renew", "certificate.pem runs " + std::to_string(days) + " more days, not fewer than " +
                                     std::to_string(args.days) + ": not renewed");
        // Not being due counts as success, so a scheduled run with nothing to do ends with 0.
        return 0;
    }
    reportLine("acme renew", ended ? std::string("certificate.pem has ended: renewing")
                                                     : "certificate.pem runs " + std::to_string(days) +
                                                           " more days, fewer than " + std::to_string(args.days) +
                                                           ": renewing");
    return issue(self, order, args.outDir);
}

}  // namespace pwcli
