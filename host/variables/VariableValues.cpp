/*
 * Moves pictures, texts and longints in and out of variable records, reporting each outcome
 * through setLastError: kErrBadVariable for a null argument or an unsuitable kind, kNoErr
 * otherwise. Only the text setter touches the ledger and releases what was held before.
 */
#include "variables/VariableValues.h"

#include "ledger/Errors.h"
#include "ledger/Ledger.h"
#include "texts/Texts.h"

namespace pwhost {

void setPictureVariable(PA_Variable* variable, PA_Picture picture) {
    if (!variable) {
        setLastError(kErrBadVariable);
        return;
    }
    variable->fType = eVK_Picture;
    variable->uValue.fPicture = picture;
    setLastError(kNoErr);
}

PA_Picture getPictureVariable(PA_Variable variable) {
    if (variable.fType != eVK_Picture) {
        setLastError(kErrBadVariable);
        return nullptr;
    }
    setLastError(kNoErr);
    return variable.uValue.fPicture;
}

void setStringVariable(PA_Variable* variable, PA_Unistring* text) {
    if (!variable || !text) {
        setLastError(kErrBadVariable);
        return;
    }
    // A text variable is in the ledger under its text's storage, which changes hands here.
    if (variable->fType == eVK_Text && variable->uValue.fText.fString != text->fString) {
        // The ledger entry is closed first, while the old storage address is still there;
        // disposeUnistring sets it to null. Setting the same storage again skips this whole
        // branch, so the text is neither freed nor entered twice.
        if (variable->uValue.fText.fString) {
            ledger().closed(Resource::Variable, variable->uValue.fText.fString);
            disposeUnistring(&variable->uValue.fText);
        }
        if (text->fString) ledger().opened(Resource::Variable, text->fString);
    } else if (variable->fType != eVK_Text && text->fString) {
        ledger().opened(Resource::Variable, text->fString);
    }
    variable->fType = eVK_Text;
    // Only the record is copied, so both records now point at the same units and the caller must
    // not dispose of its own.
    variable->uValue.fText = *text;
    setLastError(kNoErr);
}

void setLongintVariable(PA_Variable* variable, int32_t value) {
    if (!variable) {
        setLastError(kErrBadVariable);
        return;
    }
    variable->fType = eVK_Longint;
    variable->uValue.fLongint = value;
    setLastError(kNoErr);
}

int32_t getLongintVariable(PA_Variable variable) {
    // Success is assumed here and overridden in the default case. A 16-bit integer is accepted too
    // and widened, keeping its sign.
    setLastError(kNoErr);
    switch (variable.fType) {
        case eVK_Longint: return variable.uValue.fLongint;
        case eVK_Integer: return variable.uValue.fInteger;
        default: setLastError(kErrBadVariable); return 0;
    }
}

}  // namespace pwhost
