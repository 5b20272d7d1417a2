/*
 * Connects the plug-in to its host in both directions. The host enters through FourDPackex, which
 * on an initialisation selector keeps the routine table in gCall4D and then passes the selector on
 * to PluginMain. The plug-in calls out through the PA_ functions, which look their routine up in
 * that table at call time, so they have no effect before initialisation. Yielding does more than
 * forward: it counts calls in a state shared with the host and, where the host supplies that
 * state, crosses over only while its flag is raised.
 */
#include "4DPluginAPI.h"

#include <atomic>
#include <cstddef>

// Points at the host's own table, not a copy, so the table must stay valid for as long as the
// plug-in may call out.
const PA_HostRoutines* gCall4D = nullptr;

// C linkage keeps the name unmangled, so that it matches PA_ENTRY_POINT_NAME; default visibility
// exports it even where the build hides symbols.
extern "C" __attribute__((visibility("default"))) void FourDPackex(int32_t selector, void* parameters,
                                                                   void* /*data*/, void* result) {
    if (selector == kInitPlugin || selector == kServerInitPlugin) {
        auto* init = static_cast<PA_InitRecord*>(parameters);
        if (init) {
            // Stored before PluginMain runs, so the plug-in's start-up code can already call the
            // host.
            gCall4D = init->fHostRoutines;
            init->fAPIVersion = kPA_APIVersion;
        }
    }
    // On an initialisation selector this pointer still addresses the PA_InitRecord, so PluginMain
    // must not index it as command parameters then.
    PluginMain(selector, static_cast<PA_ParameterArray>(parameters), static_cast<PA_ResultSlot>(result));
}

// Forward to the host; an absent routine does nothing and answers the type's zero.
#define PA_FORWARD(name, ...)                         \
    do {                                              \
        if (auto fn = PA_ROUTINE(name)) return fn(__VA_ARGS__); \
        return {};                                    \
    } while (0)
// Unlike PA_FORWARD this does not return from the enclosing function, which is what lets
// PA_YieldAbsoluteTimes use it inside a loop.
#define PA_FORWARD_VOID(name, ...)                    \
    do {                                              \
        if (auto fn = PA_ROUTINE(name)) fn(__VA_ARGS__); \
    } while (0)

PA_Handle PA_NewHandle(int32_t size) { PA_FORWARD(NewHandle, size); }
int32_t PA_GetHandleSize(PA_Handle handle) { PA_FORWARD(GetHandleSize, handle); }
char* PA_LockHandle(PA_Handle handle) { PA_FORWARD(LockHandle, handle); }
void PA_UnlockHandle(PA_Handle handle) { PA_FORWARD_VOID(UnlockHandle, handle); }
void PA_DisposeHandle(PA_Handle handle) { PA_FORWARD_VOID(DisposeHandle, handle); }
char PA_SetHandleSize(PA_Handle handle, int32_t size) { PA_FORWARD(SetHandleSize, handle, size); }
// The source comes first, the reverse of memcpy's order.
void PA_MoveBlock(const void* source, void* destination, size_t length) {
    PA_FORWARD_VOID(MoveBlock, source, destination, length);
}

PA_Unistring PA_CreateUnistring(const PA_Unichar* zeroTerminated) { PA_FORWARD(CreateUnistring, zeroTerminated); }
void PA_SetUnistring(PA_Unistring* text, const PA_Unichar* zeroTerminated) {
    PA_FORWARD_VOID(SetUnistring, text, zeroTerminated);
}
void PA_DisposeUnistring(PA_Unistring* text) { PA_FORWARD_VOID(DisposeUnistring, text); }

// Without the routine the record comes back with fType 0, which is not eVK_Undefined (5).
PA_Variable PA_CreateVariable(uint8_t kind) { PA_FORWARD(CreateVariable, kind); }
void PA_ClearVariable(PA_Variable* variable) { PA_FORWARD_VOID(ClearVariable, variable); }
// Takes the record's address, as a resize changes the record itself; the element setters below
// take a copy, whose fData handle still leads to the same elements.
void PA_ResizeArray(PA_Variable* variable, int32_t lastElement) { PA_FORWARD_VOID(ResizeArray, variable, lastElement); }
void PA_SetStringInArray(PA_Variable array, int32_t element, PA_Unistring* text) {
    PA_FORWARD_VOID(SetStringInArray, array, element, text);
}
void PA_SetIntegerInArray(PA_Variable array, int32_t element, int16_t value) {
    PA_FORWARD_VOID(SetIntegerInArray, array, element, value);
}
void PA_SetLongintInArray(PA_Variable array, int32_t element, int32_t value) {
    PA_FORWARD_VOID(SetLongintInArray, array, element, value);
}
void PA_SetRealInArray(PA_Variable array, int32_t element, double value) {
    PA_FORWARD_VOID(SetRealInArray, array, element, value);
}
void PA_SetBooleanInArray(PA_Variable array, int32_t element, char value) {
    PA_FORWARD_VOID(SetBooleanInArray, array, element, value);
}
void PA_SetDateInArray(PA_Variable array, int32_t element, int16_t day, int16_t month, int16_t year) {
    PA_FORWARD_VOID(SetDateInArray, array, element, day, month, year);
}
void PA_SetTimeInArray(PA_Variable array, int32_t element, int32_t seconds) {
    PA_FORWARD_VOID(SetTimeInArray, array, element, seconds);
}

namespace {
// The yield state's fields are shared with the host's threads and touched
// only atomically, relaxed: they order nothing else. std::atomic_ref where
// the C++ library has it; the compiler's own atomics where it does not (the
// libc++ of the macOS build).
#if defined(__cpp_lib_atomic_ref)
static_assert(alignof(uint32_t) >= std::atomic_ref<uint32_t>::required_alignment);
// atomic_ref on an under-aligned object is undefined behaviour, so a platform with weaker
// alignment stops the build here.
static_assert(alignof(uint64_t) >= std::atomic_ref<uint64_t>::required_alignment);
template <typename T>
T loadRelaxed(T& field) {
    return std::atomic_ref(field).load(std::memory_order_relaxed);
}
// T is deduced from both arguments, so n must have exactly the field's type; hence the
// uint64_t{times} in PA_YieldAbsoluteTimes.
template <typename T>
void addRelaxed(T& field, T n) {
    std::atomic_ref(field).fetch_add(n, std::memory_order_relaxed);
}
#else
template <typename T>
T loadRelaxed(T& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <typename T>
void addRelaxed(T& field, T n) {
    __atomic_fetch_add(&field, n, __ATOMIC_RELAXED);
}
#endif

// The calling host process's yield state, asked of the host once per thread.
PA_YieldState* yieldState() {
    // Kept for the thread's whole life, so a thread has to stay with one host process, or its
    // calls would be counted in another's state.
    thread_local PA_YieldState* state = nullptr;
    // A null answer is not remembered: the host is asked again at the next call.
    if (!state)
        if (auto current = PA_ROUTINE(CurrentYieldState)) state = current();
    return state;
}
}  // namespace

// The common case (the time slice is not over) is one relaxed increment and
// one relaxed load.
void PA_YieldAbsolute(void) { PA_YieldAbsoluteTimes(1); }

void PA_YieldAbsoluteTimes(uint32_t times) {
    // Zero calls must not cross into the host, even with the flag raised.
    if (times == 0) return;
    PA_YieldState* state = yieldState();
    if (!state) {
        // A host without per-process state is asked at every call.
        for (uint32_t i = 0; i < times; ++i) PA_FORWARD_VOID(YieldAbsolute);
        return;
    }
    // Counted before crossing, so the host sees every call made so far. Of n
    // calls in a row only the first finds the flag raised: the host lowers
    // it when it gives the process its turn back.
    addRelaxed(state->fYieldCalls, uint64_t{times});
    // With times = 1000 the count grows by 1000 either way, with one crossing if the flag is up
    // and none if it is down. The flag is only read here, never lowered.
    if (loadRelaxed(state->fSliceOver)) PA_FORWARD_VOID(YieldAbsolute);
}

char PA_IsCompiled(char dummy) { PA_FORWARD(IsCompiled, dummy); }
// Not PA_FORWARD, because zero is ePK_Variable here and an absent routine would pass for a valid
// pointer.
int32_t PA_GetPointerKind(const PointerBlock* pointer) {
    if (auto fn = PA_ROUTINE(GetPointerKind)) return fn(pointer);
    return ePK_Invalid;
}
int32_t PA_GetPointerValueKind(const PointerBlock* pointer) {
    if (auto fn = PA_ROUTINE(GetPointerValueKind)) return fn(pointer);
    return eVK_Undefined;
}
PA_Variable PA_GetPointerValue(const PointerBlock* pointer) { PA_FORWARD(GetPointerValue, pointer); }

PA_Picture PA_CreatePicture(const void* bytes, uint32_t length) { PA_FORWARD(CreatePicture, bytes, length); }
PA_Picture PA_DuplicatePicture(PA_Picture picture, char retain) { PA_FORWARD(DuplicatePicture, picture, retain); }
void PA_DisposePicture(PA_Picture picture) { PA_FORWARD_VOID(DisposePicture, picture); }
PA_Unistring PA_GetPictureData(PA_Picture picture, int32_t index, PA_Handle handle) {
    PA_FORWARD(GetPictureData, picture, index, handle);
}
// A 0 can also mean that the host has no such routine.
int32_t PA_GetLastError(void) { PA_FORWARD(GetLastError); }
int32_t PA_ConvertCharsetToCharset(const char* source, int32_t sourceLength, int32_t sourceCharset,
                                   char* destination, int32_t destinationLength, int32_t destinationCharset) {
    PA_FORWARD(ConvertCharsetToCharset, source, sourceLength, sourceCharset, destination, destinationLength,
               destinationCharset);
}
void PA_SetPictureVariable(PA_Variable* variable, PA_Picture picture) {
    PA_FORWARD_VOID(SetPictureVariable, variable, picture);
}
PA_Picture PA_GetPictureVariable(PA_Variable variable) { PA_FORWARD(GetPictureVariable, variable); }
void PA_SetStringVariable(PA_Variable* variable, PA_Unistring* text) {
    PA_FORWARD_VOID(SetStringVariable, variable, text);
}
// The setters take the variable's address so that the host can write the caller's record; the
// getters pass a copy.
void PA_SetLongintVariable(PA_Variable* variable, int32_t value) {
    PA_FORWARD_VOID(SetLongintVariable, variable, value);
}
int32_t PA_GetLongintVariable(PA_Variable variable) { PA_FORWARD(GetLongintVariable, variable); }
PA_Variable PA_ExecuteCommandByID(int32_t command, PA_Variable* parameters, int16_t count) {
    PA_FORWARD(ExecuteCommandByID, command, parameters, count);
}
