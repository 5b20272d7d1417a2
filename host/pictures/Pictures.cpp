/*
 * Keeps the host's pictures as counted records behind plain addresses and answers the picture
 * services. Each service takes its arguments from an EngineBlock, calls the matching function and
 * passes the last error back, except dispose, which reports success itself. One Store knows which
 * addresses are live, and every reference it opens or closes is also entered in the ledger. An
 * address from outside has to be found live there before it is treated as a record. Encoded bytes
 * are shared between pictures and never altered.
 */
#include "pictures/Pictures.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "ledger/Errors.h"
#include "ledger/Ledger.h"
#include "memory/FaultInjection.h"
#include "memory/Memory.h"
#include "pictures/HostCommands.h"
#include "pictures/PictureFormats.h"
#include "texts/Strings.h"

namespace pwhost {

namespace {

// The host's own picture object; the plug-in sees only its address.
struct PictureRecord {
    std::vector<PictureRepresentation> representations;  // fixed once made
    // Runs parallel to representations: getPictureData uses one index for both. Plug-ins get
    // pointers into these buffers, so they must not change while the record lives.
    std::vector<std::vector<PA_Unichar>> typeTexts;               // host form of each type text, zero-terminated
    std::vector<const void*> references;  // ledger ids of live references; [0] is this record
    // Atomic because getPictureData counts without holding the store's mutex.
    std::atomic<uint64_t> dataRequests{0};
};

PictureRecord* record(PA_Picture picture) { return static_cast<PictureRecord*>(picture); }

class Store {
public:
    PA_Picture adopt(std::vector<PictureRepresentation> representations) {
        auto* record = new PictureRecord;
        record->typeTexts.reserve(representations.size());
        for (const auto& r : representations) {
            const std::u16string units = utf16FromUtf8(r.typeText);
            std::vector<PA_Unichar>& text = record->typeTexts.emplace_back(units.begin(), units.end());
            // The terminator is stored but not counted: ".png" takes five units here, and
            // getPictureData reports size() - 1 = 4.
            text.push_back(0);
        }
        record->representations = std::move(representations);
        record->references.push_back(record);
        // The record is filled before the lock is taken, since no other thread can know its
        // address until it is in live_.
        std::lock_guard lock(mutex_);
        live_.insert(record);
        ledger().opened(Resource::Picture, record);
        return record;
    }

    bool retain(PA_Picture picture) {
        std::lock_guard lock(mutex_);
        if (!live_.count(picture)) return false;
        // Further references get ids no heap address can have (odd numbers).
        const void* id = reinterpret_cast<const void*>((nextReference_++ << 1) | 1);
        record(picture)->references.push_back(id);
        ledger().opened(Resource::Picture, id);
        return true;
    }

    void release(PA_Picture picture) {
        PictureRecord* gone = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!live_.count(picture)) {
                ledger().closed(Resource::Picture, picture);  // kept as a fault
                return;
            }
            // The newest reference is closed first, whoever releases. After two retains the list
            // is address, 3, 5; releases close 5, then 3, and the record's own address last,
            // together with the record.
            ledger().closed(Resource::Picture, record(picture)->references.back());
            record(picture)->references.pop_back();
            if (record(picture)->references.empty()) {
                live_.erase(picture);
                gone = record(picture);
            }
        }
        // Deleted after the lock is let go, so other threads do not wait while buffers are freed.
        // While references remain gone is null, which delete ignores.
        delete gone;
    }

    bool isLive(PA_Picture picture) const {
        std::lock_guard lock(mutex_);
        // Only compares addresses and never dereferences one, so a stale or null picture can be
        // asked about.
        return live_.count(picture) != 0;
    }

    size_t references(PA_Picture picture) const {
        std::lock_guard lock(mutex_);
        return live_.count(picture) ? record(picture)->references.size() : 0;
    }

private:
    // Guards live_, nextReference_ and the reference list of every record. Ledger entries for
    // references are made under it too, so they follow the same order as the changes to the store.
    mutable std::mutex mutex_;
    std::unordered_set<PA_Picture> live_;
    // One counter for all pictures, so ids do not repeat between them: the first is (1 << 1) | 1 =
    // 3, the next 5.
    uintptr_t nextReference_ = 1;
};

Store& store() {
    static Store* s = new Store;  // never destroyed: plug-in code may run during exit
    return *s;
}

PA_Picture createPicture(const void* bytes, uint32_t length) {
    if (allocationShouldFail()) {
        setLastError(kErrMemory);
        return nullptr;
    }
    // No bytes is not an error: the result is a live picture with no representations, which must
    // be released like any other.
    if (!bytes || length == 0) {
        setLastError(kNoErr);
        return store().adopt({});
    }
    std::string_view encoded(static_cast<const char*>(bytes), length);
    const PictureFormat format = detectPictureFormat(encoded);
    if (format == PictureFormat::Unknown) {
        setLastError(kErrBadPicture);
        return nullptr;
    }
    setLastError(kNoErr);
    return store().adopt({{std::string(pictureTypeText(format)), std::make_shared<const std::string>(encoded)}});
}

// A picture that is not (or no longer) live used where a live one must be.
bool usable(PA_Picture picture, const char* routine) {
    if (store().isLive(picture)) return true;
    // Null sets the error only; a non-null address that is not live is also a fault in the ledger.
    if (picture) {
        char what[96];
        std::snprintf(what, sizeof what, "picture %p used by %s but not live", static_cast<void*>(picture), routine);
        ledger().fault(what);
    }
    setLastError(kErrBadPicture);
    return false;
}

void disposePicture(PA_Picture picture) {
    // Stopped here because release would report null to the ledger as a picture that is not live.
    if (!picture) return;
    store().release(picture);
}

bool copyIntoHandle(const std::string& bytes, PA_Handle handle) {
    // Handle sizes are int32_t, so anything above 2147483647 bytes must be refused before the cast
    // below.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    if (!setHandleSize(handle, static_cast<int32_t>(bytes.size()))) return false;
    if (bytes.empty()) return true;
    char* target = lockHandle(handle);
    if (target) std::memcpy(target, bytes.data(), bytes.size());
    unlockHandle(handle);
    return target != nullptr;
}

PA_Unistring getPictureData(PA_Picture picture, int32_t index, PA_Handle handle) {
    PA_Unistring none{};
    if (!usable(picture, "GetPictureData")) return none;
    // Indexes count from 1: with two representations 1 and 2 are valid, 3 is not. Zero must be
    // caught by the first test, since index - 1 would otherwise reach before the start.
    if (index < 1 || static_cast<size_t>(index) > record(picture)->representations.size()) {
        setLastError(kErrNoSuchRepresentation);
        return none;
    }
    const PictureRepresentation& representation = record(picture)->representations[index - 1];
    std::vector<PA_Unichar>& type = record(picture)->typeTexts[index - 1];
    // The text stays the picture's: it lives as long as the picture does.
    PA_Unistring text{static_cast<PA_long32>(type.size() - 1), type.data(), 0, 0};
    // A null handle asks for the type text alone and is not counted as a data request.
    if (handle) {
        ++record(picture)->dataRequests;
        // Unreadable is tested first, so the handle is left untouched in that case. The type text
        // is returned even when the bytes cannot be.
        if (representation.unreadable || !copyIntoHandle(*representation.bytes, handle)) {
            setLastError(representation.unreadable ? kErrUnreadableData : kErrMemory);
            return text;
        }
    }
    setLastError(kNoErr);
    return text;
}

}  // namespace

void releasePicture(PA_Picture picture) { disposePicture(picture); }

PA_Picture duplicatePicture(PA_Picture picture, char retain) {
    if (!usable(picture, "DuplicatePicture")) return nullptr;
    setLastError(kNoErr);
    if (retain) {
        // The store looks again under its lock, because another thread may have released the
        // picture since usable checked it.
        if (store().retain(picture)) return picture;
        setLastError(kErrBadPicture);
        return nullptr;
    }
    if (allocationShouldFail()) {
        setLastError(kErrMemory);
        return nullptr;
    }
    return store().adopt(record(picture)->representations);  // bytes shared; they never change
}

PA_Picture adoptPicture(std::vector<PictureRepresentation> representations) {
    return store().adopt(std::move(representations));
}

std::vector<PictureRepresentation> pictureRepresentations(PA_Picture picture) {
    if (!store().isLive(picture)) return {};
    // The copy shares ownership of the bytes, so a caller can go on reading them after the picture
    // itself is released, as when a command replaces it.
    return record(picture)->representations;
}

bool isLivePicture(PA_Picture picture) { return store().isLive(picture); }

PA_Picture createPictureForTest(const std::vector<TestRepresentation>& representations) {
    std::vector<PictureRepresentation> made;
    for (const auto& r : representations)
        made.push_back({r.typeText, std::make_shared<const std::string>(r.bytes), r.unreadable});
    return store().adopt(std::move(made));
}

uint64_t pictureDataRequests(PA_Picture picture) {
    return store().isLive(picture) ? record(picture)->dataRequests.load() : 0;
}

size_t pictureReferenceCount(PA_Picture picture) { return store().references(picture); }

namespace {

void createService(EngineBlock& block) {
    block.fPicture = createPicture(block.fPtr1, static_cast<uint32_t>(block.fParam1));
    answerLastError(block);
}

// fParam1 1 asks for a new picture, 0 for another reference to this one.
void duplicateService(EngineBlock& block) {
    // The sense is reversed: retain is set only for 0, and any other value makes a new picture.
    block.fPicture = duplicatePicture(block.fPicture, block.fParam1 == 0 ? 1 : 0);
    answerLastError(block);
}

void disposeService(EngineBlock& block) {
    disposePicture(block.fPicture);
    // Success even for a picture that was not live; that case shows only in the ledger.
    block.fError = eER_NoErr;
}

void dataService(EngineBlock& block) {
    block.fUniString1 = getPictureData(block.fPicture, static_cast<int32_t>(block.fParam1), block.fHandle);
    answerLastError(block);
}

// The parameters come as a block of addresses of variables; the command's
// own result goes into the record fPtr2 addresses.
void commandService(EngineBlock& block) {
    PA_Variable result = executeCommandByID(static_cast<int32_t>(block.fParam1),
                                            static_cast<PA_Variable* const*>(block.fPtr1),
                                            static_cast<int16_t>(block.fParam2));
    // A caller that wants no result record passes null; the last error is answered either way.
    if (block.fPtr2) *static_cast<PA_Variable*>(block.fPtr2) = result;
    answerLastError(block);
}

}  // namespace

void servePictures(Services& services) {
    services.add(EX_CREATE_PICTURE, createService);
    services.add(EX_DUPLICATE_PICTURE, duplicateService);
    services.add(EX_DISPOSE_PICTURE, disposeService);
    services.add(EX_GET_PICTURE_DATA, dataService);
    services.add(EX_EXECUTE_COMMAND_BY_ID, commandService);
}

}  // namespace pwhost
