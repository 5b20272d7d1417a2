/* The host's records and codes as its published plug-in interface gives
   them, as far as this plug-in and the stand-in host use them. Flags.h comes
   first. Every record is packed to 2 bytes, as the host lays out its own: a
   pointer after a 32-bit member sits at offset 4, not 8. tests/interface
   holds each record's size and member offsets on every target. */
#ifndef PELLWICK_KIT_PUBLIC_TYPES_H
#define PELLWICK_KIT_PUBLIC_TYPES_H

#pragma pack(push, 2)

/* 32-bit integers are long on Windows (32 bits there) and int elsewhere. */
#if VERSIONWIN
typedef long PA_long32;
typedef unsigned long PA_ulong32;
#else
typedef int PA_long32;
typedef unsigned int PA_ulong32;
#endif
typedef long long PA_long64;
typedef unsigned long long PA_ulong64;

/* An integer as wide as a pointer. */
#if PA_64BITS_ARCHITECTURE
typedef PA_long64 sLONG_PTR;
typedef PA_ulong64 uLONG_PTR;
#else
typedef PA_long32 sLONG_PTR;
typedef PA_ulong32 uLONG_PTR;
#endif

/* A handle is the address of a master pointer: *handle is the block. */
typedef char** PA_Handle;
/* A UTF-16 code unit. */
typedef unsigned short PA_Unichar;
/* Opaque host objects. */
typedef void* PA_Picture;
typedef void* PA_ObjectRef;
typedef void* PA_CollectionRef;

/* A host text: its length in code units, the host's copy of the units, and
   two words the host keeps for itself. */
typedef struct PA_Unistring {
    PA_long32 fLength;
    PA_Unichar* fString;
    PA_long32 fReserved1;
    PA_long32 fReserved2;
} PA_Unistring;

/* What the entry point hands PluginMain for every selector: for a command,
   the parameter array (entry n - 1 addresses parameter n) and the address of
   the result cell. */
typedef struct PluginBlock {
    void* fParameters;
    void* fResult;
    void** fData;
} PluginBlock;
typedef PluginBlock* PA_PluginParameters;

/* Selectors the host sends that are not commands. */
#define kInitPlugin -1
#define kClientInitPlugin -1
#define kDeinitPlugin -2
#define kCreateProcess -3
#define kCloseProcess -4
#define kServerInitPlugin -200
#define kServerDeinitPlugin -220

/* An array variable's value: the number of its last element (element 0
   always exists), the handle to its element records, element 0 first, and
   the element the host has selected. */
typedef struct PA_Array {
    PA_long32 fNbElements;
    PA_Handle fData;
    short fCurrent;
} PA_Array;

/* Day, month, year. */
typedef struct PA_Date {
    short fDay;
    short fMonth;
    short fYear;
} PA_Date;

/* A BLOB variable's value. */
typedef struct PA_Blob {
    PA_long32 fSize;
    PA_Handle fHandle;
} PA_Blob;

/* What a pointer record designates, as PA_GetPointerKind classifies it. */
typedef enum PA_PointerKind {
    ePK_InvalidPointer = -1,
    ePK_PointerToVariable = 0,
    ePK_PointerToTable = 1,
    ePK_PointerToField = 2
} PA_PointerKind;

/* The variable part of a pointer record: the variable's name, an element
   number for a pointer to an array element, and the host's tag of it. */
typedef struct PointerToVariable {
    char fName[32];
    PA_long32 fIndice;
    PA_long32 fTag;
} PointerToVariable;

/* The table-and-field part: field 0 designates the table itself. */
typedef struct PointerToTableField {
    short fField;
    short fTable;
    short fNbSubTables;
    short fSubTables[5];
} PointerToTableField;

/* The host's pointer record. fClass 1: a variable; 0: a table or field.
   fScope 0: local, 1: process, 2: interprocess. */
typedef struct PointerBlock {
    char fClass;
    char fScope;
    union {
        PointerToVariable fVariable;
        PointerToTableField fTableField;
    } uValue;
} PointerBlock;
typedef PointerBlock* PA_Pointer;

/* A host variable record: its kind (PA_VariableKind), a filler byte, and its
   value; the union is as large as the host's biggest value form. */
typedef struct PA_Variable {
    char fType;
    char fFiller;
    union {
        double fReal;
        PA_Date fDate;
        char fBoolean;
        PA_Picture fPicture;
        PA_Blob fBlob;
        PA_long32 fLongint;
        PA_long32 fTime;
        PA_Unistring fString;
        PA_Array fArray;
        PA_Pointer* fPointer; /* kind 23: a handle to a pointer record */
        unsigned char fOperation;
        PA_ObjectRef fObject;
        PA_CollectionRef fCollection;
        struct {
            short fFieldNumber;
            short fTableNumber;
            short fUnused1;
        } fTableFieldDefinition; /* kind 3: a field of a table */
        struct {
            char fName[32];
            PA_long32 fIndice;
            char fType;
            PA_long32 fTag;
        } fVariableDefinition;
        char fFiller[258];
    } uValue;
} PA_Variable;

/* Charset codes of PA_ConvertCharsetToCharset (UTF-16 in the platform's
   byte order, which is little-endian everywhere here). */
typedef enum PA_4DCharSet {
    eVTC_UNKNOWN = 0,
    eVTC_UTF_16_BIGENDIAN = 1,
    eVTC_UTF_16_SMALLENDIAN = 2,
    eVTC_UTF_16 = 2,
    eVTC_UTF_32_BIGENDIAN = 3,
    eVTC_UTF_32_SMALLENDIAN = 4,
    eVTC_UTF_32 = 4,
    eVTC_UTF_8 = 7,
    eVTC_US_ASCII = 9
} PA_4DCharSet;

/* The kinds of the fields of a table, as the host describes a field. */
typedef enum PA_FieldKind {
    eFK_InvalidFieldKind = -1,
    eFK_AlphaField = 0,
    eFK_RealField = 1,
    eFK_TextField = 2,
    eFK_PictureField = 3,
    eFK_DateField = 4,
    eFK_BooleanField = 6,
    eFK_SubfileField = 7,
    eFK_IntegerField = 8,
    eFK_LongintField = 9,
    eFK_TimeField = 11,
    eFK_Long8 = 25,
    eFK_BlobField = 30,
    eFK_FloatField = 35,
    eFK_ObjectField = 38
} PA_FieldKind;

/* Variable kinds. The host's texts are the Unicode kinds (33 and 34); its
   pre-Unicode text kinds are left out here, so that code can name no other. */
typedef enum PA_VariableKind {
    eVK_Real = 1,
    eVK_Date = 4,
    eVK_Undefined = 5,
    eVK_Boolean = 6,
    eVK_Integer = 8,
    eVK_Longint = 9,
    eVK_Picture = 10,
    eVK_Time = 11,
    eVK_ArrayOfArray = 13,
    eVK_ArrayReal = 14,
    eVK_ArrayInteger = 15,
    eVK_ArrayLongint = 16,
    eVK_ArrayDate = 17,
    eVK_ArrayPicture = 19,
    eVK_ArrayPointer = 20,
    eVK_ArrayBoolean = 22,
    eVK_Pointer = 23,
    eVK_Blob = 30,
    eVK_ArrayBlob = 31,
    eVK_ArrayTime = 32,
    eVK_Unistring = 33,
    eVK_ArrayUnicode = 34,
    eVK_Object = 38,
    eVK_ArrayObject = 39,
    eVK_Collection = 42,
    eVK_Null = 255
} PA_VariableKind;

/* Error codes the host leaves in a call's block, as far as used here, with
   the lowest and the highest of the host's codes, so that the type holds
   every code the host has. */
typedef enum PA_ErrorCode {
    eER_IdxPgOutOfRange = -10004,
    eER_NotEnoughMemory = -108,
    eER_NoErr = 0,
    eER_CallNotImplemented = -1,
    eER_BadEventCall = 4005,
    eER_CouldNotUpdateMethod = 4015
} PA_ErrorCode;

#pragma pack(pop)

#endif
