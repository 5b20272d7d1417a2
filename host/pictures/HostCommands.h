// The host language commands that plug-ins run by number.
#pragma once

#include "PA_Interface.h"

namespace pwhost {

enum HostCommand : int32_t {
    kReadPictureFile = 678,   // path text, picture out
    kConvertPicture = 1002,   // picture in place, encoding name text
    kTransformPicture = 988,  // picture in place, operator longint (101: grey scale)
    kPictureProperties = 457, // picture, width out, height out
    kCreateThumbnail = 679,   // picture, thumbnail out, width, height
};
enum : int32_t { kTransformGreyScale = 101 };

// Runs the command on the parameter variables (given by their addresses),
// changing them in place. A command that cannot do its work leaves them as
// they were. The result record is of the undefined kind.
PA_Variable executeCommandByID(int32_t command, PA_Variable* const* parameters, int16_t count);

}  // namespace pwhost
