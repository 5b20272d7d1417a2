// The macOS build has no ICU library to link (the system's libicucore has
// no published interface). Windows converts domain names with IdnToAscii,
// whose rules are not the ones browsers use today: Windows 8 and later map the four deviation
// characters the transitional way (faß.de becomes fass.de, which a browser
// never looks up), older versions follow IDNA2003, and Wine, under which
// this build is tested, has a conversion of its own. A certificate
// for a name other than the one clients look up is worse than none, so this
// build refuses names outside ASCII; the caller can give the A-label
// (DNS:xn--...) itself.
#include "DomainToAscii.h"

bool domainToAscii(std::string_view, CUTF8String&) { return false; }

bool aLabelsConvert(std::string_view) { return true; }
