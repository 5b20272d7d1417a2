#include "loader/HostRoutines.h"

namespace pwhost {

const PA_HostRoutines& hostRoutines() {
    static const PA_HostRoutines table = [] {
        PA_HostRoutines t{};
        t.fSize = sizeof(PA_HostRoutines);
        fillMemoryRoutines(t);
        fillTextRoutines(t);
        fillVariableRoutines(t);
        fillProcessRoutines(t);
        fillPointerRoutines(t);
        fillPictureRoutines(t);
        fillTestRoutines(t);
        return t;
    }();
    return table;
}

}  // namespace pwhost
