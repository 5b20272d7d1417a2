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
