/* The plug-in's side of the host's published plug-in interface, in the
   names, types and header names the host vendor publishes: the PA_ functions
   this plug-in and its value library call, each making the host calls of
   the published function of that name (4DPluginAPI.cpp), and PluginMain,
   which the plug-in provides. A plug-in written against it builds just as
   well against the vendor's own kit folder. */
#ifndef PELLWICK_KIT_4DPLUGINAPI_H
#define PELLWICK_KIT_4DPLUGINAPI_H

#include "Flags.h"
#include "PublicTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Provided by the plug-in: every selector reaches it. */
void PluginMain(PA_long32 selector, PA_PluginParameters params);

/* The error code the host left in this thread's last call into it. */
PA_ErrorCode PA_GetLastError(void);

/* Handles */
PA_Handle PA_NewHandle(PA_long32 len);
void PA_DisposeHandle(PA_Handle handle);
PA_long32 PA_GetHandleSize(PA_Handle handle);
char PA_SetHandleSize(PA_Handle handle, PA_long32 newlen);
char* PA_LockHandle(PA_Handle handle);
void PA_UnlockHandle(PA_Handle handle);
void PA_MoveBlock(void* source, void* dest, PA_long32 len);

/* Texts */
PA_Unistring PA_CreateUnistring(PA_Unichar* ustr);
void PA_DisposeUnistring(PA_Unistring* ustr);
void PA_SetUnistring(PA_Unistring* ustr, PA_Unichar* str);
PA_long32 PA_ConvertCharsetToCharset(char* fromString, PA_long32 fromSize, PA_4DCharSet fromCharset,
                                     char* toString, PA_long32 toSize, PA_4DCharSet toCharset);

/* Pictures */
PA_Picture PA_CreatePicture(void* buffer, PA_long32 len);
void PA_DisposePicture(PA_Picture picture);
PA_Unistring PA_GetPictureData(PA_Picture picture, PA_long32 index, PA_Handle handle);
PA_Picture PA_DuplicatePicture(PA_Picture picture, char retainOnly);

/* The host: 1 asks whether the host database runs compiled, 0 the calling one. */
char PA_IsCompiled(char hostDatabase);

/* Fields of the database */
void PA_GetFieldProperties(short table, short field, PA_FieldKind* kind, short* stringlength, char* indexed,
                           PA_long32* attributes);

/* Pointers */
PA_Variable PA_GetPointerValue(PA_Pointer pointer);
PA_PointerKind PA_GetPointerKind(PA_Pointer pointer);
void PA_GetPointerValueProperties(PA_Pointer inPointer, PA_VariableKind* outKind, PA_long32* outStringLength,
                                  PA_long32* outArraySize);
PA_VariableKind PA_GetPointerValueKind(PA_Pointer inVarPtr);

/* Variables */
PA_Variable PA_CreateVariable(PA_VariableKind kind);
PA_Picture PA_GetPictureVariable(PA_Variable variable);
PA_long32 PA_GetLongintVariable(PA_Variable variable);
void PA_SetStringVariable(PA_Variable* variable, PA_Unistring* ustr);
void PA_SetPictureVariable(PA_Variable* variable, PA_Picture picture);
void PA_SetLongintVariable(PA_Variable* variable, PA_long32 value);
void PA_SetTableFieldVariable(PA_Variable* variable, short table, short field);
void PA_ClearVariable(PA_Variable* variable);

/* Arrays */
void PA_ResizeArray(PA_Variable* ar, PA_long32 nb);
char PA_IsArrayVariable(PA_Variable* ar);
void PA_SetIntegerInArray(PA_Variable ar, PA_long32 i, short value);
void PA_SetLongintInArray(PA_Variable ar, PA_long32 i, PA_long32 value);
void PA_SetTimeInArray(PA_Variable ar, PA_long32 i, PA_long32 inMilliseconds);
void PA_SetRealInArray(PA_Variable ar, PA_long32 i, double value);
void PA_SetDateInArray(PA_Variable ar, PA_long32 i, short day, short month, short year);
void PA_SetStringInArray(PA_Variable ar, PA_long32 i, PA_Unistring* ustr);
void PA_SetBooleanInArray(PA_Variable ar, PA_long32 i, char value);

/* Host commands by number */
PA_Variable PA_ExecuteCommandByID(PA_long32 id, PA_Variable* parameters, short nbParameters);

/* Processes: lets the host run its other processes before it returns. */
void PA_YieldAbsolute(void);

#ifdef __cplusplus
}
#endif

#endif
