// Placeholders so the plug-in links before the commands exist; removed when
// P12_TO_PEM.cpp and MAKE_CERTIFICATE.cpp land.
#include "4DPlugin.h"

void P12_TO_PEM(PA_ResultSlot, PA_ParameterArray) {}
void MAKE_CERTIFICATE(PA_ResultSlot, PA_ParameterArray) {}
