// The halves of the certificate commands (MAKE_CERTIFICATE,
// MAKE_SERVER_CERTIFICATE, MAKE_AUTHORITY, ISSUE_SERVER_CERTIFICATE). None
// reports a failure: an output is set only when its own step succeeded and
// is otherwise left as passed in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "ARRAY_TEXT.h"
#include "C_LONGINT.h"
#include "C_TEXT.h"
#include "KeyKinds.h"
#include "OpenSSLOwners.h"

using DigestContextOwner = std::unique_ptr<EVP_MD_CTX, OpenSSLDeleter<EVP_MD_CTX_free>>;

// What the request half of a command call made, handed to the certificate
// half of the same call, which then works from these objects instead of
// reading back the texts just written from them: reading a request back
// builds one of OpenSSL 3.0's decoders for its public key, and setting that
// key into the certificate builds another; each takes process-wide locks
// thousands of times, and calls from several threads queue on them. The
// certificate comes out byte for byte as from the texts. A member is set
// only once its text has been written (the command's texts start empty, so
// a text left empty leaves its member empty): the certificate half then
// finds nothing, as it would find nothing in the text.
struct RequestMade {
    PkeyOwner key;              // the key pair, once the private key text holds it
    RequestOwner request;       // the signed request, once the request text holds it
    DigestContextOwner signer;  // the context that signed the request, ready to sign again
};

// A fresh RSA key pair and a PKCS#10 request for the subject given by the two
// parallel arrays (element 0 included), signed with the new key. Fills the
// request, the PKCS#1 public key and the unencrypted PKCS#1 private key.
void MAKE_REQ(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
              C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText);

// A self-signed X.509 v3 certificate for the request, after checking the
// request's own signature, signed with the private key.
void MAKE_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText,
               C_TEXT& privateKeyText, C_TEXT& certificateText);

// The two halves as a command chains them: MAKE_REQ also keeps what it made
// in made, and MAKE_CERT issues from it (the same checks, the same
// certificate as from the texts).
void MAKE_REQ(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
              C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText, RequestMade& made);
void MAKE_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText);

// MAKE_REQ's steps with one of the caller's own just before the request is
// signed: it may add to the request; false leaves the request unsigned and
// its text untouched (the keys are captured by then).
using RequestAddition = std::function<bool(X509_REQ* request)>;
void makeRequest(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
                 C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText,
                 const RequestAddition& beforeSigning, RequestMade* made = nullptr);
// The same steps for a key pair the caller made (KeyPairs.h; null when none
// could be made, which sets nothing), its keys captured in their PEM forms
// (KeyPem.h: an RSA key in PKCS#1, as MAKE_REQ writes it).
void makeRequestForKey(C_LONGINT& digestCode, PkeyOwner key, ARRAY_TEXT& names, ARRAY_TEXT& values,
                       C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText,
                       const RequestAddition& beforeSigning, RequestMade* made = nullptr);

// The authority that signs the certificates of command 5: its certificate
// (whose subject becomes their issuer) and its private key.
struct Authority {
    CertificateOwner certificate;
    PkeyOwner key;
};

// Certificates that clients check against their clock start this long
// before they are made: a client whose clock is behind would refuse a new
// one as not yet valid. Their end stays the days asked for from the moment
// they are made.
constexpr int32_t kStartsEarlierSeconds = 3600;

// How a command's certificate half departs from MAKE_CERT's steps.
// beforeSigning runs once the certificate has its key, version and serial
// number: it may change the serial and add extensions, seeing the verified
// request and the certificate that will be the issuer's (the certificate
// itself when self-signed); false issues no certificate.
using CertificateAddition = std::function<bool(X509* certificate, X509_REQ* request, X509* issuer)>;
struct Issuance {
    CertificateAddition beforeSigning;
    int32_t startsEarlier = 0;             // seconds
    const Authority* authority = nullptr;  // null: self-signed with the request's own key
};
void issueCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText, C_TEXT& privateKeyText,
                      C_TEXT& certificateText, const Issuance& issuance);
void issueCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText,
                      const Issuance& issuance);

// Command 3's halves. MAKE_SERVER_REQ: MAKE_REQ with the alternative names
// (elements 1 on) in an extension request; names in none of the accepted
// forms, or none at all, leave the request unsigned. MAKE_SERVER_CERT:
// MAKE_CERT with a random serial number and the extensions of a server
// certificate, the alternative names taken from the request.
void MAKE_SERVER_REQ(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
                     ARRAY_TEXT& altNames, C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText);
void MAKE_SERVER_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText, C_TEXT& privateKeyText,
                      C_TEXT& certificateText);
// And as MAKE_SERVER_CERTIFICATE chains them, as MAKE_CERTIFICATE does.
void MAKE_SERVER_REQ(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
                     ARRAY_TEXT& altNames, C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText,
                     RequestMade& made);
void MAKE_SERVER_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText);

// MAKE_SERVER_REQ's request, as a command chains it, for a key pair the
// caller made (of any kind).
void makeServerRequest(C_LONGINT& digestCode, PkeyOwner key, ARRAY_TEXT& names, ARRAY_TEXT& values,
                       ARRAY_TEXT& altNames, C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText,
                       RequestMade& made);

// The certificate of a TLS server (commands 3 and 5, and the keyed ones) or
// of a TLS client, for the request half's request: MAKE_SERVER_CERT's random
// serial number, the request's alternative names, CA:FALSE and key
// identifiers, with the usages of its use (facts/KeyKinds.h) and its key:
// digitalSignature, and keyEncipherment for an RSA server key (RSA key
// exchange); serverAuth and clientAuth for a server, clientAuth alone for a
// client. Self-signed when authority is null, else issued by it.
void issueTlsCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, pwfacts::CertificateUse use,
                         RequestMade& made, const Authority* authority, C_TEXT& certificateText);

// Command 4's certificate half: MAKE_CERT with a random serial number and
// the extensions of an authority that issues server certificates. An empty
// subject issues none: the certificates it would issue need an issuer name.
void MAKE_AUTHORITY_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText);

// Command 5's. readAuthority: the authority of the two texts, when the
// certificate is one (CA:TRUE in basicConstraints, keyCertSign where it has
// a keyUsage, a subject), is within its period now, and the key belongs to
// it; false otherwise. authorityAdmits: whether the authority's name
// constraints, where it has them, admit the names of the certificate it has
// signed. ISSUE_SERVER_CERT: MAKE_SERVER_CERT's certificate, issued by the
// authority and signed with its key, given out only when the authority
// admits it.
bool readAuthority(C_TEXT& certificateText, C_TEXT& privateKeyText, Authority& authority);
bool authorityAdmits(const Authority& authority, X509* issued);
void ISSUE_SERVER_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, const Authority& authority,
                       C_TEXT& certificateText);

// Command 11's: the certificate of a TLS server or client for an outside
// PKCS#10 request, issued by the authority. The request's signature is
// checked and its key kept; its subject is taken as it is, and its
// alternative names only when each is one MAKE_SERVER_CERTIFICATE would
// write (the same forms and rules, a host name already its A-label); no
// other extension of the request is taken. A request without alternative
// names, with a name refused, or with a key of another kind than RSA (512
// to 16384 bits, or RSA-PSS), EC on a named curve, Ed25519 or Ed448 gets no
// certificate.
void ISSUE_REQUESTED_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, pwfacts::CertificateUse use,
                          C_TEXT& requestText, const Authority& authority, C_TEXT& certificateText);
