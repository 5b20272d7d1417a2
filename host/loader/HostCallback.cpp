/*
 * Assembles the host's services into one table and gives plug-ins the callback that dispatches
 * into it. initBlock puts that callback in the initialisation record, and initialiseLinkedKit
 * passes such a record to an entry point.
 */
#include "loader/HostCallback.h"

#include "ledger/Services.h"
#include "memory/Memory.h"
#include "pictures/Pictures.h"
#include "processes/Processes.h"
#include "texts/Texts.h"
#include "variables/Variables.h"

namespace pwhost {

namespace {

const Services& services() {
    // Runs once, on first use; two parts adding the same selector would make add throw here.
    static const Services all = [] {
        Services s;
        serveMemory(s);
        serveTexts(s);
        serveVariables(s);
        serveProcesses(s);
        servePictures(s);
        return s;
    }();
    return all;
}

#if VERSIONWIN
void __stdcall call4D(short selector, EngineBlock* block) { services().answer(selector, *block); }
#else
void call4D(short selector, EngineBlock* block) { services().answer(selector, *block); }
#endif

// A host version number of the form the host reports (major, minor, revision in hexadecimal).
constexpr PA_long32 kHostVersion = 0x00001400;

}  // namespace

Call4DProcPtr hostCallback() {
    services();  // assembled before any plug-in can call
    return call4D;
}

PackInitBlock initBlock() {
    PackInitBlock init{};
    init.fVersion = kHostVersion;
    init.fLength = static_cast<PA_long32>(sizeof init);
    init.fCall4D = hostCallback();
    init.fCall4Dex = hostCallback();
    return init;
}

void initialiseLinkedKit(PA_EntryPoint entry) {
    PackInitBlock init = initBlock();
    // The record is a local, so the pointer passed here is valid only until this function returns.
    entry(kInitPlugin, &init, nullptr, nullptr);
}

}  // namespace pwhost
