// The plug-in's entry functions and the commands they route to.
#pragma once

#include "4DPluginAPI.h"
#include "ParameterBlock.h"

void CommandDispatcher(PA_long32 selector, ResultSlot result, ParameterArray params);
void OnStartup();

// Command 1: PKCS#12 BLOB and password in, certificate and private key PEM out.
void P12_TO_PEM(ResultSlot result, ParameterArray params);
// Command 2: digest, key size, validity and subject in, four PEM texts out.
void MAKE_CERTIFICATE(ResultSlot result, ParameterArray params);
// Command 3: command 2's inputs and the subject's alternative names in; the
// same four PEM texts out, the certificate one that TLS clients accept for
// those names.
void MAKE_SERVER_CERTIFICATE(ResultSlot result, ParameterArray params);
// Command 4: digest, key size, validity and subject in; a self-signed
// authority's certificate and private key out.
void MAKE_AUTHORITY(ResultSlot result, ParameterArray params);
// Command 5: an authority's certificate and private key, then command 3's
// inputs; command 3's four outputs, the certificate issued by the authority.
void ISSUE_SERVER_CERTIFICATE(ResultSlot result, ParameterArray params);
// Command 6: P12_TO_PEM's inputs; its certificate, the private key of any
// kind and the container's other certificates as a PEM chain.
void P12_TO_PEM_CHAIN(ResultSlot result, ParameterArray params);
// Command 7: a PEM certificate, its private key and a chain, a password,
// a friendly name, an iteration count and a form in; a PKCS#12 BLOB out.
void PEM_TO_P12(ResultSlot result, ParameterArray params);
// Command 8: command 3 with a key kind's text in place of the key size, and
// the certificate's use (a TLS server or client) after the names.
void MAKE_TLS_CERTIFICATE(ResultSlot result, ParameterArray params);
// Command 9: command 4 with a key kind's text in place of the key size.
void MAKE_TLS_AUTHORITY(ResultSlot result, ParameterArray params);
// Command 10: command 5 with a key kind's text in place of the key size,
// and the certificate's use after the names.
void ISSUE_TLS_CERTIFICATE(ResultSlot result, ParameterArray params);
// Command 11: an authority's certificate and key, an outside PKCS#10
// request, digest, validity and use in; the certificate issued for the
// request's key out.
void ISSUE_REQUESTED_CERTIFICATE(ResultSlot result, ParameterArray params);

// Commands 12 to 15, ACME (RFC 8555): the cryptography of an order, none of
// its transport, which 4D code does with its own HTTP commands.
// Command 12: a fresh account or certificate key: kind in, PEM private key out.
void ACME_KEY(ResultSlot result, ParameterArray params);
// Command 13: a request body: account key, account URL (empty: the key
// itself), URL, nonce and payload (empty: POST-as-GET) in; the flattened JWS
// out.
void ACME_JWS(ResultSlot result, ParameterArray params);
// Command 14: a challenge's key authorization: account key and token in; the
// key authorization (http-01) and its digest (dns-01) out.
void ACME_KEY_AUTHORIZATION(ResultSlot result, ParameterArray params);
// Command 15: the order's request: names, key kind and a key (empty: one is
// made) in; the request as finalize takes it and the key's PEM out.
void ACME_CSR(ResultSlot result, ParameterArray params);
