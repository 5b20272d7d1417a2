// The one interface between the plug-in and its host: the host records and the
// routine table. The plug-in side (kit/) and the host side (host/) both include
// this header and nothing of each other. It is plain C, so that a plug-in
// written in C can be built against it too.
//
// The table is only ever appended to: a new service goes at the end, and
// fSize tells a plug-in how much of the table the host that loaded it fills.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Basic host types
// ---------------------------------------------------------------------------

// A UTF-16 code unit. C++ names it char16_t, so that u"" literals and
// std::u16string meet the host's texts; both are 16-bit unsigned units.
#ifdef __cplusplus
typedef char16_t PA_Unichar;
#else
typedef uint16_t PA_Unichar;
#endif

// A handle is the address of a master pointer: *handle is the block's current
// address (null for a handle the host could not back with memory).
typedef char** PA_Handle;

// A picture reference is opaque; only the host looks inside.
typedef struct PA_PictureRecord* PA_Picture;

// A host text: length in UTF-16 code units and the host's copy of the units.
typedef struct PA_Unistring {
    int32_t fLength;
    int32_t fReserved;
    PA_Unichar* fString;
} PA_Unistring;

// Host date record: day at offset 0, month at 2, year at 4.
typedef struct PA_Date {
    int16_t fDay;
    int16_t fMonth;
    int16_t fYear;
} PA_Date;

// Variable kind codes.
typedef enum PA_VariableKind {
    eVK_TableField = 3,
    eVK_Undefined = 5,
    eVK_Boolean = 6,
    eVK_Date = 4,
    eVK_Real = 1,
    eVK_Integer = 8,
    eVK_Longint = 9,
    eVK_Picture = 10,
    eVK_Time = 11,
    eVK_ArrayReal = 14,
    eVK_ArrayInteger = 15,
    eVK_ArrayLongint = 16,
    eVK_ArrayDate = 17,
    eVK_ArrayPicture = 19,
    eVK_ArrayBoolean = 22,
    eVK_Pointer = 23,
    eVK_ArrayTime = 32,
    eVK_Text = 33,
    eVK_ArrayText = 34,
    eVK_Blob = 30,
} PA_VariableKind;

typedef struct PA_ArrayRecord {
    int32_t fNbElements;  // number of the last element; element 0 always exists
    PA_Handle fData;      // block of element records, element 0 first
    int16_t fCurrent;     // the host's selected element
} PA_ArrayRecord;

// Reference to a field of a table (kind 3).
typedef struct PA_TableFieldRecord {
    int16_t fField;
    int16_t fTable;
    int16_t fWord;
} PA_TableFieldRecord;

// A host variable record.
typedef struct PA_Variable {
    uint8_t fType;    // PA_VariableKind
    uint8_t fFiller;  // written 0 by the array writers
    union {
        PA_ArrayRecord fArray;
        int32_t fLongint;
        int16_t fInteger;
        double fReal;
        PA_Date fDate;
        int32_t fTime;
        uint8_t fBoolean;
        PA_Unistring fText;
        PA_Picture fPicture;
        PA_Handle fBlob;
        PA_Handle fPointer;  // kind 23: handle to a PointerBlock
        PA_TableFieldRecord fTableField;
    } uValue;
} PA_Variable;

// The host's pointer record: two leading bytes, then a variable part or a
// table-and-field part. fClass tells which part is meaningful (0: variable,
// 1: table and field); a field number of 0 marks a pointer to a table.
typedef enum PA_PointerClass { ePC_Variable = 0, ePC_TableField = 1 } PA_PointerClass;

typedef struct PointerBlock {
    uint8_t fClass;
    uint8_t fScope;  // 0 process, 1 interprocess, 2 local
    union {
        struct {
            int32_t fTag;      // the host's identity of the variable
            int32_t fElement;  // element number for a pointer to an array element, else -1
            char fName[32];    // the variable's name, zero-terminated
        } fVariable;
        struct {
            int16_t fField;
            int16_t fTable;
            int32_t fRecordTag;
            int32_t fReserved;
        } fTableField;
    } uValue;
} PointerBlock;

// Pointer kinds as PA_GetPointerKind reports them.
typedef enum PA_PointerKind { ePK_Invalid = -1, ePK_Variable = 0, ePK_Table = 1, ePK_Field = 2 } PA_PointerKind;

// Charset codes of PA_ConvertCharsetToCharset.
typedef enum PA_Charset { eCS_UTF16 = 2, eCS_UTF8 = 7 } PA_Charset;

// Parameter block: parameter n is entry n - 1; the result slot addresses the
// command's 64-bit result cell.
typedef void** PA_ParameterArray;
typedef uint64_t PA_ResultCell;
typedef PA_ResultCell* PA_ResultSlot;

// Per host process yield state. The host raises fSliceOver when the process
// has used its time slice; the kit counts every PA_YieldAbsolute in
// fYieldCalls and crosses into the host only when the flag is raised. Both
// sides touch the two fields only through atomic operations: the host's
// slice timer raises the flag from a thread of its own.
typedef struct PA_YieldState {
    uint32_t fSliceOver;
    uint64_t fYieldCalls;
} PA_YieldState;

// ---------------------------------------------------------------------------
// The routine table. Append only: routines are grouped by the plug-in API
// version that added them, each group under a comment naming that version.
// ---------------------------------------------------------------------------

typedef struct PA_HostRoutines {
    uint32_t fSize;  // sizeof(PA_HostRoutines) as the host was built

    /* The original table (plug-in API version 0x1400) */

    // Memory
    PA_Handle (*NewHandle)(int32_t size);
    int32_t (*GetHandleSize)(PA_Handle handle);
    char* (*LockHandle)(PA_Handle handle);
    void (*UnlockHandle)(PA_Handle handle);
    void (*DisposeHandle)(PA_Handle handle);
    char (*SetHandleSize)(PA_Handle handle, int32_t size);
    void (*MoveBlock)(const void* source, void* destination, size_t length);

    // Texts
    PA_Unistring (*CreateUnistring)(const PA_Unichar* zeroTerminated);
    void (*SetUnistring)(PA_Unistring* text, const PA_Unichar* zeroTerminated);
    void (*DisposeUnistring)(PA_Unistring* text);

    // Variables and arrays
    PA_Variable (*CreateVariable)(uint8_t kind);
    void (*ClearVariable)(PA_Variable* variable);
    void (*ResizeArray)(PA_Variable* variable, int32_t lastElement);
    void (*SetStringInArray)(PA_Variable array, int32_t element, PA_Unistring* text);
    void (*SetIntegerInArray)(PA_Variable array, int32_t element, int16_t value);
    void (*SetLongintInArray)(PA_Variable array, int32_t element, int32_t value);
    void (*SetRealInArray)(PA_Variable array, int32_t element, double value);
    void (*SetBooleanInArray)(PA_Variable array, int32_t element, char value);
    void (*SetDateInArray)(PA_Variable array, int32_t element, int16_t day, int16_t month, int16_t year);
    void (*SetTimeInArray)(PA_Variable array, int32_t element, int32_t seconds);

    // Processes
    PA_YieldState* (*CurrentYieldState)(void);  // the calling host process's state
    void (*YieldAbsolute)(void);                // run the host's other processes

    // Pointers
    char (*IsCompiled)(char dummy);
    int32_t (*GetPointerKind)(const PointerBlock* pointer);
    int32_t (*GetPointerValueKind)(const PointerBlock* pointer);
    PA_Variable (*GetPointerValue)(const PointerBlock* pointer);

    // Pictures, errors, charsets, host commands
    PA_Picture (*CreatePicture)(const void* bytes, uint32_t length);
    PA_Picture (*DuplicatePicture)(PA_Picture picture, char retain);
    void (*DisposePicture)(PA_Picture picture);
    PA_Unistring (*GetPictureData)(PA_Picture picture, int32_t index, PA_Handle handle);
    int32_t (*GetLastError)(void);
    int32_t (*ConvertCharsetToCharset)(const char* source, int32_t sourceLength, int32_t sourceCharset,
                                       char* destination, int32_t destinationLength,
                                       int32_t destinationCharset);
    void (*SetPictureVariable)(PA_Variable* variable, PA_Picture picture);
    PA_Picture (*GetPictureVariable)(PA_Variable variable);
    void (*SetStringVariable)(PA_Variable* variable, PA_Unistring* text);
    void (*SetLongintVariable)(PA_Variable* variable, int32_t value);
    int32_t (*GetLongintVariable)(PA_Variable variable);
    PA_Variable (*ExecuteCommandByID)(int32_t command, PA_Variable* parameters, int16_t count);

    // Test support: a test build of the plug-in asks before each operator new
    // whether the host wants it to fail. Null in a host that never fails one.
    char (*ShouldFailPluginAllocation)(void);

    /* The original table ends here. A routine added later goes below, under
       a comment such as "Version 0x1500 and later"; a plug-in calls it only
       where fSize shows that the host's table holds it. */
} PA_HostRoutines;

// The initialisation record of selectors -1 and -200.
typedef struct PA_InitRecord {
    const PA_HostRoutines* fHostRoutines;  // in: the host's routine table
    int32_t fAPIVersion;                   // out: the kit's plug-in API version
} PA_InitRecord;

enum { kPA_APIVersion = 0x1400 };  // 5120

// Selectors the host sends.
typedef enum PA_Selector {
    kInitPlugin = -1,
    kServerInitPlugin = -200,
    kCloseProcess = -4,
} PA_Selector;

// The plug-in's only export.
typedef void (*PA_EntryPoint)(int32_t selector, void* parameters, void* data, void* result);
#define PA_ENTRY_POINT_NAME "FourDPackex"

#ifdef __cplusplus
}  // extern "C"
#endif
