// Everything the stand-in host offers to its fronts (tests, the command line).
#pragma once

#include "Call.h"
#include "FaultInjection.h"
#include "HostRoutines.h"
#include "Kinds.h"
#include "Ledger.h"
#include "Manifest.h"
#include "Memory.h"
#include "Pictures.h"
#include "Plugin.h"
#include "Strings.h"
#include "Texts.h"
#include "Variables.h"
