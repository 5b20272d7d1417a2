// libcrypto's providers, each loaded once for the process and given back at
// exit. Loading any provider explicitly stops the default one from loading
// on its own, so the default one is loaded at start-up; the legacy one
// (RC2, RC4, single DES, MDC-2, Whirlpool and the like) only when a command
// may need it: loading it and building its algorithms' tables costs about
// as much as a whole P12_TO_PEM call on a modern container.
#pragma once

// Loads the default provider (at start-up).
void loadDefaultProvider();

// Loads the legacy provider, the first time only. A missing legacy module
// only leaves those algorithms unavailable.
void loadLegacyProvider();
