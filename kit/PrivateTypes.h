/* The records of the call between plug-in and host: the block every host
   service is asked through, the host's callback and the initialisation
   record. 4DPluginAPI.h (or Flags.h and PublicTypes.h) comes first. Packed
   to 2 bytes, as the host lays them out. */
#ifndef PELLWICK_KIT_PRIVATE_TYPES_H
#define PELLWICK_KIT_PRIVATE_TYPES_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 2)

/* One request to the host. The plug-in sets the members that the service
   of the selector reads, the host writes its answer into the members that
   service answers in, and fError, 0 when the service succeeded. */
typedef struct EngineBlock {
    PA_Unichar fUName[256];
    PA_Unichar fUString[256];
    PA_Unistring fUniString1;
    PA_Unistring fUniString2;
    PA_Picture fPicture;
    void* fPtr1;
    void* fPtr2;
    void* fPtr3;
    short fTable;
    short fField;
    PA_long32 fRecord;
    char fManyToOne;
    char fOneToMany;
    char fName[256];
    PA_Handle fHandle;
    short fError;
    sLONG_PTR fParam1;
    sLONG_PTR fParam2;
    sLONG_PTR fParam3;
    sLONG_PTR fParam4;
    double fReal;
    short fFiller;
    PA_Date fDate;
    PA_long32 fLongint;
    short fShort;
    char fString[82];
    short fTextSize;
    PA_Handle fTextHandle;
    char fClearOldVariable;
    char fNativeReal;
    short fNbSearchLines;
} EngineBlock;

/* The host's callback: a selector (EntryPoints.h) and the block. On Windows
   it follows the stdcall convention, which is the only one on x64. */
#if VERSIONWIN
typedef void(__stdcall* Call4DProcPtr)(short selector, EngineBlock* block);
#define FOURDCALL void __stdcall
#else
typedef void (*Call4DProcPtr)(short selector, EngineBlock* block);
#define FOURDCALL __attribute__((visibility("default"))) void
#endif

/* The record of the initialisation selectors (-1, -200): the host fills in
   its version, the record's length, its processor and its callbacks; the
   plug-in answers the plug-in interface version it was built for in
   fSupportedVersion. fCall4Dex is the callback every service goes through. */
typedef struct PackInitBlock {
    PA_long32 fVersion;
    PA_long32 fLength;
    PA_long32 fCPUType;
    Call4DProcPtr fCall4D;
    PA_long32 fSupportedVersion;
    Call4DProcPtr fCall4Dex;
} PackInitBlock;

#pragma pack(pop)

/* The plug-in's one export, and the callback it keeps from initialisation. */
FOURDCALL FourDPackex(PA_long32 selector, void* parameters, void** data, void* result);
extern Call4DProcPtr gCall4D;

#ifdef __cplusplus
}
#endif

#endif
