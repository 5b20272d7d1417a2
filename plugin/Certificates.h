// The two halves of MAKE_CERTIFICATE. Neither reports a failure: an output is
// set only when its own step succeeded and is otherwise left as passed in.
#pragma once

#include "ARRAY_TEXT.h"
#include "C_LONGINT.h"
#include "C_TEXT.h"

// A fresh RSA key pair and a PKCS#10 request for the subject given by the two
// parallel arrays (element 0 included), signed with the new key. Fills the
// request, the PKCS#1 public key and the unencrypted PKCS#1 private key.
void MAKE_REQ(C_LONGINT& digestCode, C_LONGINT& keyBits, ARRAY_TEXT& names, ARRAY_TEXT& values,
              C_TEXT& requestText, C_TEXT& publicKeyText, C_TEXT& privateKeyText);

// A self-signed X.509 v3 certificate for the request, after checking the
// request's own signature, signed with the private key.
void MAKE_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText,
               C_TEXT& privateKeyText, C_TEXT& certificateText);
