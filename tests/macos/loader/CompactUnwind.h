// The compact unwind information of a slice (__TEXT,__unwind_info) read into
// one entry per function, and turned into DWARF frame descriptions that this
// process's unwinder reads: C++ exceptions thrown inside the slice then find
// the slice's own handlers. What a compact encoding means for the registers
// is the architecture's (Unwind_<arch>.cpp); the tables and the DWARF records
// around it are the same for every architecture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace macho {

struct UnwindEntry {
    uint64_t start, end;   // the function's addresses, unslid
    uint32_t encoding;     // compact_unwind_encoding_t
    uint64_t personality;  // the personality routine's address in this process, 0 for none
    uint64_t lsda;         // the language-specific data's address in this process, 0 for none
};

// Every function that __unwind_info describes, in address order.
std::vector<UnwindEntry> readCompactUnwind(const Slice& slice, const Image& image);

// The call-frame instructions the architectures' parts write, appended to
// out (EhFrame.cpp, with the records around them).
// An unsigned LEB128 number.
void uleb(std::vector<uint8_t>& out, uint64_t v);
// DW_CFA_def_cfa: the CFA is reg + offset.
void defCfa(std::vector<uint8_t>& out, uint8_t reg, uint64_t offset);
// Register saved at CFA - 8 * factored (the CIE's data alignment is -8):
// DW_CFA_offset, or DW_CFA_offset_extended for registers past 63.
void saved(std::vector<uint8_t>& out, uint8_t reg, uint64_t factored);

// The architecture's part (Unwind_<arch>.cpp).
namespace arch {
// The architecture this loader runs ("x86_64"): only its slice can run here.
const char* name();
// The DWARF register of the return address, and the CIE's initial rules
// (the state at a function's first instruction).
uint8_t returnAddressRegister();
std::vector<uint8_t> initialInstructions();
// Whether an encoding defers to __eh_frame (UNWIND_*_MODE_DWARF).
bool isDwarfMode(uint32_t encoding);
// The DWARF call-frame instructions that say what encoding says about the
// body of the function at start (after its prologue: where calls, and so
// throws, happen). Empty with why in error when the encoding says nothing
// this can express.
std::vector<uint8_t> bodyInstructions(uint32_t encoding, const uint8_t* start, std::string& error);
}  // namespace arch

// Builds a .eh_frame image (one CIE per personality, one FDE per function
// with unwind information) and registers it with __register_frame. Fails by
// name on a DWARF-mode entry: the slices' __eh_frame is not relocated.
// Answers how many FDEs.
size_t registerUnwindInfo(const std::vector<UnwindEntry>& entries, const Image& image);

}  // namespace macho
