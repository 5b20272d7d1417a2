// The slice's thread-local variables, as dyld gives them on a Mac: each
// variable's descriptor (its section S_THREAD_LOCAL_VARIABLES) holds a thunk,
// a key and the variable's offset in the thread's block, and the code calls
// the thunk with the descriptor to learn the variable's address on the
// calling thread. Here the thunk (TlvThunk_<arch>.cpp, which keeps every
// register but the one of the answer, as the compiler expects of it) asks
// tlvAddress, which gives each thread its own block, made on first use from
// the slice's initial values (S_THREAD_LOCAL_REGULAR, then
// S_THREAD_LOCAL_ZEROFILL), and frees it when the thread ends.
#pragma once

#include "Image.h"
#include "MachO.h"

namespace macho {

// Points the descriptors of the slice's thread-local variables at this
// process's thunk. After the rebases and binds, before the slice runs.
// Answers how many variables.
size_t setUpThreadLocals(const Slice& slice, Image& image);

}  // namespace macho

extern "C" {
// A descriptor as the slice lays it out.
struct MachoTlvDescriptor {
    void* thunk;
    unsigned long key;  // here: the image's thread-local template (ThreadLocals.cpp)
    unsigned long offset;
};
// The calling thread's address of the variable the descriptor names.
void* pellwickTlvAddress(MachoTlvDescriptor* descriptor);
// The thunk, which calls pellwickTlvAddress (the architecture's).
void pellwickTlvThunk(void);
}
