/*
 * Builds the table of host routines on the first call and hands out that same table ever after.
 */
#include "loader/HostRoutines.h"

#include "ledger/Errors.h"
#include "memory/Memory.h"
#include "pictures/Pictures.h"
#include "processes/Processes.h"
#include "texts/Texts.h"
#include "variables/Variables.h"

namespace pwhost {

const PA_HostRoutines& hostRoutines() {
    static const PA_HostRoutines table = [] {
        // Zeroed first, so an entry that no part fills stays null.
        PA_HostRoutines t{};
        t.fSize = sizeof(PA_HostRoutines);
        fillMemoryRoutines(t);
        fillTextRoutines(t);
        fillVariableRoutines(t);
        fillProcessRoutines(t);
        fillPictureRoutines(t);
        fillLedgerRoutines(t);
        return t;
    }();
    return table;
}

}  // namespace pwhost
