// The command line's HTTPS client for ACME (libcurl): one connection kept
// for the run, the server's TLS always checked, against the system's store
// or a bundle of the caller's; no redirect followed, nothing but https.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pwcli {

struct HttpResponse {
    long status = 0;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;

    // The first value of a header; empty when there is none.
    std::string header(const std::string& lowerName) const;
    // The Link headers' targets of a relation (RFC 8288), as RFC 8555 §7.1 uses "up" and "index".
    std::vector<std::string> links(const std::string& relation) const;
};

// The transport failed: no answer came (a name, a connection, TLS, a time-out).
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpClient {
public:
    // caBundle: trust only its authorities; none: the system's store.
    explicit HttpClient(const std::optional<std::string>& caBundle);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResponse get(const std::string& url);
    HttpResponse head(const std::string& url);
    // A JWS body (application/jose+json); accept names the wanted type.
    HttpResponse post(const std::string& url, const std::string& body, const std::string& accept = "");

private:
    struct State;
    std::unique_ptr<State> state_;
    HttpResponse perform(const std::string& url, const std::string* body, bool headOnly, const std::string& accept);
};

}  // namespace pwcli
