// The plug-in's side of the host interface: the PA_ functions, each one
// forwarding through the routine table that the host handed over at
// initialisation (gCall4D).
#pragma once

#include "PA_Interface.h"

// The host's routine table, stored by FourDPackex on an initialisation selector.
extern const PA_HostRoutines* gCall4D;

// Whether the host's table holds a routine: the whole slot (offset, size)
// must lie inside the fSize bytes the host gave, as an older host's table is
// shorter. Every call into the host asks it first, through PA_ROUTINE.
inline bool PA_HostHasRoutine(size_t offset, size_t size) {
    return gCall4D && offset + size <= gCall4D->fSize;
}

// The host's routine `name`, or null where its table stops short of it.
#define PA_ROUTINE(name) \
    (PA_HostHasRoutine(offsetof(PA_HostRoutines, name), sizeof(PA_HostRoutines::name)) ? gCall4D->name : nullptr)

// Provided by the plug-in: every selector reaches it.
void PluginMain(int32_t selector, PA_ParameterArray params, PA_ResultSlot result);

// Memory
PA_Handle PA_NewHandle(int32_t size);
int32_t PA_GetHandleSize(PA_Handle handle);
char* PA_LockHandle(PA_Handle handle);
void PA_UnlockHandle(PA_Handle handle);
void PA_DisposeHandle(PA_Handle handle);
char PA_SetHandleSize(PA_Handle handle, int32_t size);
void PA_MoveBlock(const void* source, void* destination, size_t length);

// Texts
PA_Unistring PA_CreateUnistring(const PA_Unichar* zeroTerminated);
void PA_SetUnistring(PA_Unistring* text, const PA_Unichar* zeroTerminated);
void PA_DisposeUnistring(PA_Unistring* text);

// Variables and arrays
PA_Variable PA_CreateVariable(uint8_t kind);
void PA_ClearVariable(PA_Variable* variable);
void PA_ResizeArray(PA_Variable* variable, int32_t lastElement);
void PA_SetStringInArray(PA_Variable array, int32_t element, PA_Unistring* text);
void PA_SetIntegerInArray(PA_Variable array, int32_t element, int16_t value);
void PA_SetLongintInArray(PA_Variable array, int32_t element, int32_t value);
void PA_SetRealInArray(PA_Variable array, int32_t element, double value);
void PA_SetBooleanInArray(PA_Variable array, int32_t element, char value);
void PA_SetDateInArray(PA_Variable array, int32_t element, int16_t day, int16_t month, int16_t year);
void PA_SetTimeInArray(PA_Variable array, int32_t element, int32_t seconds);

// Processes. PA_YieldAbsolute is made to be called once per unit of work in
// a long loop: it counts the call in the calling process's yield state and
// crosses into the host only when the host has raised that state's slice
// flag. PA_YieldAbsoluteTimes(n) is n calls in a row, counted at once, for
// loops that handle their units in runs.
void PA_YieldAbsolute(void);
void PA_YieldAbsoluteTimes(uint32_t times);

// Pointers
char PA_IsCompiled(char dummy);
int32_t PA_GetPointerKind(const PointerBlock* pointer);
int32_t PA_GetPointerValueKind(const PointerBlock* pointer);
PA_Variable PA_GetPointerValue(const PointerBlock* pointer);

// Pictures, errors, charsets, host commands
PA_Picture PA_CreatePicture(const void* bytes, uint32_t length);
PA_Picture PA_DuplicatePicture(PA_Picture picture, char retain);
void PA_DisposePicture(PA_Picture picture);
PA_Unistring PA_GetPictureData(PA_Picture picture, int32_t index, PA_Handle handle);
int32_t PA_GetLastError(void);
int32_t PA_ConvertCharsetToCharset(const char* source, int32_t sourceLength, int32_t sourceCharset,
                                   char* destination, int32_t destinationLength, int32_t destinationCharset);
void PA_SetPictureVariable(PA_Variable* variable, PA_Picture picture);
PA_Picture PA_GetPictureVariable(PA_Variable variable);
void PA_SetStringVariable(PA_Variable* variable, PA_Unistring* text);
void PA_SetLongintVariable(PA_Variable* variable, int32_t value);
int32_t PA_GetLongintVariable(PA_Variable variable);
PA_Variable PA_ExecuteCommandByID(int32_t command, PA_Variable* parameters, int16_t count);
