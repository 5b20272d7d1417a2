// The plug-in's entry functions and the commands they route to.
#pragma once

#include "4DPluginAPI.h"

void CommandDispatcher(int32_t selector, PA_ResultSlot result, PA_ParameterArray params);
void OnStartup();

// Command 1: PKCS#12 BLOB and password in, certificate and private key PEM out.
void P12_TO_PEM(PA_ResultSlot result, PA_ParameterArray params);
// Command 2: digest, key size, validity and subject in, four PEM texts out.
void MAKE_CERTIFICATE(PA_ResultSlot result, PA_ParameterArray params);
// Command 3: command 2's inputs and the subject's alternative names in; the
// same four PEM texts out, the certificate one that TLS clients accept for
// those names.
void MAKE_SERVER_CERTIFICATE(PA_ResultSlot result, PA_ParameterArray params);
// Command 4: digest, key size, validity and subject in; a self-signed
// authority's certificate and private key out.
void MAKE_AUTHORITY(PA_ResultSlot result, PA_ParameterArray params);
// Command 5: an authority's certificate and private key, then command 3's
// inputs; command 3's four outputs, the certificate issued by the authority.
void ISSUE_SERVER_CERTIFICATE(PA_ResultSlot result, PA_ParameterArray params);

// The ACME commands (RFC 8555): the cryptography of an order, none of its
// transport, which 4D code does with its own HTTP commands.
// A fresh account or certificate key: kind in, PEM private key out.
void ACME_KEY(PA_ResultSlot result, PA_ParameterArray params);
// A request body: account key, account URL (empty: the key itself), URL,
// nonce and payload (empty: POST-as-GET) in; the flattened JWS out.
void ACME_JWS(PA_ResultSlot result, PA_ParameterArray params);
// A challenge's key authorization: account key and token in; the key
// authorization (http-01) and its digest (dns-01) out.
void ACME_KEY_AUTHORIZATION(PA_ResultSlot result, PA_ParameterArray params);
// The order's request: names, key kind and a key (empty: one is made) in;
// the request as finalize takes it and the key's PEM out.
void ACME_CSR(PA_ResultSlot result, PA_ParameterArray params);
