// Everything the stand-in host offers to its fronts (tests, the command line).
#pragma once

#include "Call.h"
#include "ledger/Ledger.h"
#include "loader/HostCallback.h"
#include "loader/Kinds.h"
#include "loader/Manifest.h"
#include "loader/Plugin.h"
#include "memory/FaultInjection.h"
#include "memory/Memory.h"
#include "pictures/Pictures.h"
#include "texts/Strings.h"
#include "texts/Texts.h"
#include "variables/Variables.h"
