// The host's picture store, as other host areas and tests need it.
//
// A picture is a reference-counted host object holding representations, each
// an encoded byte string with a type text (".png", or several names joined by
// ";"). Representations never change once made: a command that alters a
// picture puts a new picture in its place. Every live reference is one entry
// in the ledger; the first is the picture's own address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ledger/Services.h"

namespace pwhost {

// Drops one reference; the picture goes when its last reference does.
// Null does nothing. Used when a picture variable is cleared.
void releasePicture(PA_Picture picture);

// Another reference to the picture when retain is set, otherwise a new
// picture sharing its representations' bytes (EX_DUPLICATE_PICTURE).
PA_Picture duplicatePicture(PA_Picture picture, char retain);

// One representation as the store keeps it.
struct PictureRepresentation {
    std::string typeText;                       // UTF-8
    std::shared_ptr<const std::string> bytes;   // encoded; never null
    bool unreadable = false;                    // its bytes cannot be handed out
};

// A new picture with one reference, the caller's.
PA_Picture adoptPicture(std::vector<PictureRepresentation> representations);

// The representations of a live picture; empty for an empty or a dead one.
std::vector<PictureRepresentation> pictureRepresentations(PA_Picture picture);
bool isLivePicture(PA_Picture picture);

// --- Test support -----------------------------------------------------------

struct TestRepresentation {
    std::string typeText;
    std::string bytes;
    bool unreadable = false;  // every request for its bytes fails
};
// A picture of exactly these representations, one reference, the caller's.
PA_Picture createPictureForTest(const std::vector<TestRepresentation>& representations);
// How many times the bytes of any representation of the picture were asked for.
uint64_t pictureDataRequests(PA_Picture picture);
// Number of live references (0 once the picture is gone).
size_t pictureReferenceCount(PA_Picture picture);

// This part's services: the pictures (EX_CREATE_PICTURE, EX_DUPLICATE_PICTURE,
// EX_DISPOSE_PICTURE, EX_GET_PICTURE_DATA) and the host commands run by
// number (EX_EXECUTE_COMMAND_BY_ID, HostCommands.h).
void servePictures(Services& services);

}  // namespace pwhost
