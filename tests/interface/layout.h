/* The layouts of the host records and of the routine table, as both sides of
   the boundary rely on them, on every platform the plug-in is built for (all
   of them with 8-byte pointers and 8-byte aligned 64-bit fields: Linux
   x86-64, Windows x64, macOS x86_64 and arm64). Included by a C++ and a C11
   translation unit, so that the two languages are held to the same layout. */
#ifndef PELLWICK_INTERFACE_LAYOUT_H
#define PELLWICK_INTERFACE_LAYOUT_H

#include "PA_Interface.h"

#define PW_LAYOUT(type, size) static_assert(sizeof(type) == (size), "size of " #type)
#define PW_FIELD(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

PW_LAYOUT(PA_Unichar, 2);
PW_LAYOUT(PA_Handle, 8);
PW_LAYOUT(PA_Picture, 8);
PW_LAYOUT(PA_ResultCell, 8);

PW_LAYOUT(PA_Unistring, 16);
PW_FIELD(PA_Unistring, fLength, 0);
PW_FIELD(PA_Unistring, fString, 8);

PW_LAYOUT(PA_Date, 6);
PW_FIELD(PA_Date, fDay, 0);
PW_FIELD(PA_Date, fMonth, 2);
PW_FIELD(PA_Date, fYear, 4);

PW_LAYOUT(PA_ArrayRecord, 24);
PW_FIELD(PA_ArrayRecord, fNbElements, 0);
PW_FIELD(PA_ArrayRecord, fData, 8);
PW_FIELD(PA_ArrayRecord, fCurrent, 16);

PW_LAYOUT(PA_TableFieldRecord, 6);
PW_FIELD(PA_TableFieldRecord, fField, 0);
PW_FIELD(PA_TableFieldRecord, fTable, 2);
PW_FIELD(PA_TableFieldRecord, fWord, 4);

/* Every member of the value union starts at the union, 8 bytes in. */
PW_LAYOUT(PA_Variable, 32);
PW_FIELD(PA_Variable, fType, 0);
PW_FIELD(PA_Variable, fFiller, 1);
PW_FIELD(PA_Variable, uValue, 8);
PW_FIELD(PA_Variable, uValue.fArray.fData, 16);
PW_FIELD(PA_Variable, uValue.fReal, 8);
PW_FIELD(PA_Variable, uValue.fText.fString, 16);
PW_FIELD(PA_Variable, uValue.fTableField.fWord, 12);

PW_LAYOUT(PointerBlock, 44);
PW_FIELD(PointerBlock, fClass, 0);
PW_FIELD(PointerBlock, fScope, 1);
PW_FIELD(PointerBlock, uValue.fVariable.fTag, 4);
PW_FIELD(PointerBlock, uValue.fVariable.fElement, 8);
PW_FIELD(PointerBlock, uValue.fVariable.fName, 12);
PW_FIELD(PointerBlock, uValue.fTableField.fField, 4);
PW_FIELD(PointerBlock, uValue.fTableField.fTable, 6);
PW_FIELD(PointerBlock, uValue.fTableField.fRecordTag, 8);

PW_LAYOUT(PA_YieldState, 16);
PW_FIELD(PA_YieldState, fSliceOver, 0);
PW_FIELD(PA_YieldState, fYieldCalls, 8);

PW_LAYOUT(PA_InitRecord, 16);
PW_FIELD(PA_InitRecord, fHostRoutines, 0);
PW_FIELD(PA_InitRecord, fAPIVersion, 8);

/* The routine table: fSize, then one 8-byte slot per routine in the order it
   was appended. A slot that moves breaks every plug-in built before it. */
#define PW_SLOT(name, index) PW_FIELD(PA_HostRoutines, name, 8 + 8 * (index))
PW_FIELD(PA_HostRoutines, fSize, 0);
PW_SLOT(NewHandle, 0);
PW_SLOT(GetHandleSize, 1);
PW_SLOT(LockHandle, 2);
PW_SLOT(UnlockHandle, 3);
PW_SLOT(DisposeHandle, 4);
PW_SLOT(SetHandleSize, 5);
PW_SLOT(MoveBlock, 6);
PW_SLOT(CreateUnistring, 7);
PW_SLOT(SetUnistring, 8);
PW_SLOT(DisposeUnistring, 9);
PW_SLOT(CreateVariable, 10);
PW_SLOT(ClearVariable, 11);
PW_SLOT(ResizeArray, 12);
PW_SLOT(SetStringInArray, 13);
PW_SLOT(SetIntegerInArray, 14);
PW_SLOT(SetLongintInArray, 15);
PW_SLOT(SetRealInArray, 16);
PW_SLOT(SetBooleanInArray, 17);
PW_SLOT(SetDateInArray, 18);
PW_SLOT(SetTimeInArray, 19);
PW_SLOT(CurrentYieldState, 20);
PW_SLOT(YieldAbsolute, 21);
PW_SLOT(IsCompiled, 22);
PW_SLOT(GetPointerKind, 23);
PW_SLOT(GetPointerValueKind, 24);
PW_SLOT(GetPointerValue, 25);
PW_SLOT(CreatePicture, 26);
PW_SLOT(DuplicatePicture, 27);
PW_SLOT(DisposePicture, 28);
PW_SLOT(GetPictureData, 29);
PW_SLOT(GetLastError, 30);
PW_SLOT(ConvertCharsetToCharset, 31);
PW_SLOT(SetPictureVariable, 32);
PW_SLOT(GetPictureVariable, 33);
PW_SLOT(SetStringVariable, 34);
PW_SLOT(SetLongintVariable, 35);
PW_SLOT(GetLongintVariable, 36);
PW_SLOT(ExecuteCommandByID, 37);
PW_SLOT(ShouldFailPluginAllocation, 38);
PW_LAYOUT(PA_HostRoutines, 8 + 8 * 39);

#endif
