// Asking for the password at the terminal (the console on Windows) with echo
// off: the part of reading a password that is the platform's own.
#pragma once

#include <string>

namespace pwcli {

// Whether standard input is a terminal, so that someone can be asked.
bool terminalOnStandardInput();

// Shows prompt and reads one line with echo off; the terminal is put back
// as it was, also when an interrupt ends the run meanwhile. Throws
// UsageError.
std::string askPassword(const std::string& prompt);

}  // namespace pwcli
