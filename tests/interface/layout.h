/* Every record of the host's plug-in interface, its size and the offset of
   each member, as the host lays them out: packed to 2 bytes, on each target
   the deliverables are built for (Windows x64, macOS x86_64 and arm64) and
   on the stand-in host's Linux, all of them with 8-byte pointers. The
   numbers are the host's; a compiler that lays a record out otherwise stops
   the build. Included by a C++ and a C11 translation unit, compiled for
   every target (the macOS build once per slice, the Windows build by
   MinGW-w64, also with another kit folder: scripts/test --windows --kit). */
#ifndef PELLWICK_INTERFACE_LAYOUT_H
#define PELLWICK_INTERFACE_LAYOUT_H

#include <stddef.h>

#include "4DPluginAPI.h"
#include "PrivateTypes.h"

#define PW_SIZE(type, size) static_assert(sizeof(type) == (size), "size of " #type)
#define PW_AT(type, member, offset) static_assert(offsetof(type, member) == (offset), #type "." #member)

/* The scalars the records are made of. */
PW_SIZE(PA_Unichar, 2);
PW_SIZE(PA_long32, 4);
PW_SIZE(PA_ulong32, 4);
PW_SIZE(PA_long64, 8);
PW_SIZE(sLONG_PTR, 8);
PW_SIZE(PA_Handle, 8);
PW_SIZE(PA_Picture, 8);
PW_SIZE(PA_Pointer, 8);
PW_SIZE(Call4DProcPtr, 8);

/* A text: the pointer right after the length, not aligned to 8. */
PW_SIZE(PA_Unistring, 20);
PW_AT(PA_Unistring, fLength, 0);
PW_AT(PA_Unistring, fString, 4);
PW_AT(PA_Unistring, fReserved1, 12);
PW_AT(PA_Unistring, fReserved2, 16);

PW_SIZE(PluginBlock, 24);
PW_AT(PluginBlock, fParameters, 0);
PW_AT(PluginBlock, fResult, 8);
PW_AT(PluginBlock, fData, 16);

PW_SIZE(PA_Date, 6);
PW_AT(PA_Date, fDay, 0);
PW_AT(PA_Date, fMonth, 2);
PW_AT(PA_Date, fYear, 4);

PW_SIZE(PA_Array, 14);
PW_AT(PA_Array, fNbElements, 0);
PW_AT(PA_Array, fData, 4);
PW_AT(PA_Array, fCurrent, 12);

PW_SIZE(PA_Blob, 12);
PW_AT(PA_Blob, fSize, 0);
PW_AT(PA_Blob, fHandle, 4);

PW_SIZE(PointerToVariable, 40);
PW_AT(PointerToVariable, fName, 0);
PW_AT(PointerToVariable, fIndice, 32);
PW_AT(PointerToVariable, fTag, 36);

PW_SIZE(PointerToTableField, 16);
PW_AT(PointerToTableField, fField, 0);
PW_AT(PointerToTableField, fTable, 2);
PW_AT(PointerToTableField, fNbSubTables, 4);
PW_AT(PointerToTableField, fSubTables, 6);

/* The pointer record's parts start right after its two bytes. */
PW_SIZE(PointerBlock, 42);
PW_AT(PointerBlock, fClass, 0);
PW_AT(PointerBlock, fScope, 1);
PW_AT(PointerBlock, uValue, 2);
PW_AT(PointerBlock, uValue.fVariable.fName, 2);
PW_AT(PointerBlock, uValue.fVariable.fIndice, 34);
PW_AT(PointerBlock, uValue.fVariable.fTag, 38);
PW_AT(PointerBlock, uValue.fTableField.fField, 2);
PW_AT(PointerBlock, uValue.fTableField.fTable, 4);
PW_AT(PointerBlock, uValue.fTableField.fSubTables, 8);

/* A variable: the value right after the kind and the filler byte, the union
   as large as its 258-byte filler. */
PW_SIZE(PA_Variable, 260);
PW_AT(PA_Variable, fType, 0);
PW_AT(PA_Variable, fFiller, 1);
PW_AT(PA_Variable, uValue, 2);
PW_AT(PA_Variable, uValue.fReal, 2);
PW_AT(PA_Variable, uValue.fDate.fYear, 6);
PW_AT(PA_Variable, uValue.fBoolean, 2);
PW_AT(PA_Variable, uValue.fPicture, 2);
PW_AT(PA_Variable, uValue.fBlob.fSize, 2);
PW_AT(PA_Variable, uValue.fBlob.fHandle, 6);
PW_AT(PA_Variable, uValue.fLongint, 2);
PW_AT(PA_Variable, uValue.fTime, 2);
PW_AT(PA_Variable, uValue.fString.fLength, 2);
PW_AT(PA_Variable, uValue.fString.fString, 6);
PW_AT(PA_Variable, uValue.fString.fReserved2, 18);
PW_AT(PA_Variable, uValue.fArray.fNbElements, 2);
PW_AT(PA_Variable, uValue.fArray.fData, 6);
PW_AT(PA_Variable, uValue.fArray.fCurrent, 14);
PW_AT(PA_Variable, uValue.fPointer, 2);
PW_AT(PA_Variable, uValue.fOperation, 2);
PW_AT(PA_Variable, uValue.fObject, 2);
PW_AT(PA_Variable, uValue.fCollection, 2);
PW_AT(PA_Variable, uValue.fTableFieldDefinition.fFieldNumber, 2);
PW_AT(PA_Variable, uValue.fTableFieldDefinition.fTableNumber, 4);
PW_AT(PA_Variable, uValue.fTableFieldDefinition.fUnused1, 6);
PW_AT(PA_Variable, uValue.fVariableDefinition.fName, 2);
PW_AT(PA_Variable, uValue.fVariableDefinition.fIndice, 34);
PW_AT(PA_Variable, uValue.fVariableDefinition.fType, 38);
PW_AT(PA_Variable, uValue.fVariableDefinition.fTag, 40);
PW_AT(PA_Variable, uValue.fFiller, 2);

/* The block of every call into the host. */
PW_SIZE(EngineBlock, 1522);
PW_AT(EngineBlock, fUName, 0);
PW_AT(EngineBlock, fUString, 512);
PW_AT(EngineBlock, fUniString1, 1024);
PW_AT(EngineBlock, fUniString2, 1044);
PW_AT(EngineBlock, fPicture, 1064);
PW_AT(EngineBlock, fPtr1, 1072);
PW_AT(EngineBlock, fPtr2, 1080);
PW_AT(EngineBlock, fPtr3, 1088);
PW_AT(EngineBlock, fTable, 1096);
PW_AT(EngineBlock, fField, 1098);
PW_AT(EngineBlock, fRecord, 1100);
PW_AT(EngineBlock, fManyToOne, 1104);
PW_AT(EngineBlock, fOneToMany, 1105);
PW_AT(EngineBlock, fName, 1106);
PW_AT(EngineBlock, fHandle, 1362);
PW_AT(EngineBlock, fError, 1370);
PW_AT(EngineBlock, fParam1, 1372);
PW_AT(EngineBlock, fParam2, 1380);
PW_AT(EngineBlock, fParam3, 1388);
PW_AT(EngineBlock, fParam4, 1396);
PW_AT(EngineBlock, fReal, 1404);
PW_AT(EngineBlock, fFiller, 1412);
PW_AT(EngineBlock, fDate, 1414);
PW_AT(EngineBlock, fLongint, 1420);
PW_AT(EngineBlock, fShort, 1424);
PW_AT(EngineBlock, fString, 1426);
PW_AT(EngineBlock, fTextSize, 1508);
PW_AT(EngineBlock, fTextHandle, 1510);
PW_AT(EngineBlock, fClearOldVariable, 1518);
PW_AT(EngineBlock, fNativeReal, 1519);
PW_AT(EngineBlock, fNbSearchLines, 1520);

/* The initialisation record: the callbacks at 12 and 24. */
PW_SIZE(PackInitBlock, 32);
PW_AT(PackInitBlock, fVersion, 0);
PW_AT(PackInitBlock, fLength, 4);
PW_AT(PackInitBlock, fCPUType, 8);
PW_AT(PackInitBlock, fCall4D, 12);
PW_AT(PackInitBlock, fSupportedVersion, 20);
PW_AT(PackInitBlock, fCall4Dex, 24);

#endif
