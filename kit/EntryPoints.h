/* The selectors of the host's services that the kit calls, by the numbers
   the host answers to. The name says the service; the PA_ functions that use
   each are in 4DPluginAPI.cpp. */
#ifndef PELLWICK_KIT_ENTRY_POINTS_H
#define PELLWICK_KIT_ENTRY_POINTS_H

#define EX_FIELD_ATTRIBUTES -12
#define EX_GET_INFORMATION -56
#define EX_YIELD_ABSOLUTE -122
#define EX_CLEAR_VARIABLE -410
#define EX_HANDLE_MANAGER -434
#define EX_GET_POINTER_VALUE -585
#define EX_CREATE_UNISTRING -612
#define EX_SET_UNISTRING -613
#define EX_DISPOSE_UNISTRING -614
#define EX_CREATE_PICTURE -617
#define EX_CREATE_NATIVE_PICTURE_FOR_SCREEN -618
#define EX_DISPOSE_PICTURE -620
#define EX_EXECUTE_COMMAND_BY_ID -636
#define EX_DUPLICATE_PICTURE -654
#define EX_GET_POINTER_VALUE_PROPERTIES -662
#define EX_GET_PICTURE_DATA -671
#define EX_CONVERT_CHARSET_TO_CHARSET -675

#endif
