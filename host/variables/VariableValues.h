// Reading and writing the value of a host variable record: the picture, text
// and longint setters and getters through which host commands get their
// parameters.
#pragma once

#include "PA_Interface.h"

namespace pwhost {

// Stores the reference as given: no new reference is taken and what the
// variable held is not released, so a picture can be taken out of a variable
// (set to null) before the variable is cleared.
void setPictureVariable(PA_Variable* variable, PA_Picture picture);
PA_Picture getPictureVariable(PA_Variable variable);

// The variable takes the text over (clearing it releases the text); a text
// it held before is disposed.
void setStringVariable(PA_Variable* variable, PA_Unistring* text);

void setLongintVariable(PA_Variable* variable, int32_t value);
int32_t getLongintVariable(PA_Variable variable);

}  // namespace pwhost
