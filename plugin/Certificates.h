// The two halves of MAKE_CERTIFICATE, and of MAKE_SERVER_CERTIFICATE. None
// reports a failure: an output is set only when its own step succeeded and
// is otherwise left as passed in.
#pragma once

#include <functional>
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "ARRAY_TEXT.h"
#include "C_LONGINT.h"
#include "C_TEXT.h"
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

// MAKE_CERT's steps with one of the caller's own once the certificate has
// its key, version and serial number: it may change the serial and add
// extensions, seeing the verified request; false issues no certificate.
using CertificateAddition = std::function<bool(X509* certificate, X509_REQ* request)>;
void issueCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText, C_TEXT& privateKeyText,
                      C_TEXT& certificateText, const CertificateAddition& beforeSigning);
void issueCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText,
                      const CertificateAddition& beforeSigning);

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
