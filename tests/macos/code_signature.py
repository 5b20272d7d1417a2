#!/usr/bin/env python3
"""Checks that every slice of a Mach-O file (thin or universal) carries a valid
code signature: an embedded signature whose code directory covers the slice
up to the signature itself, and whose page hashes are those of the slice's
bytes, page by page, as macOS checks them when it maps a page. Prints one
line per slice; exits 1 on the first slice that fails.

    code_signature.py FILE
"""
import hashlib
import struct
import sys

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
LC_CODE_SIGNATURE = 0x1D
SUPERBLOB_MAGIC = 0xFADE0CC0      # the embedded signature
CODEDIRECTORY_MAGIC = 0xFADE0C02
CODEDIRECTORY_SLOT = 0
HASHES = {1: ("sha1", 20), 2: ("sha256", 32), 3: ("sha256", 20), 4: ("sha384", 48)}
CPU_NAMES = {0x01000007: "x86_64", 0x0100000C: "arm64"}


class Invalid(Exception):
    pass


def slices(data):
    """(name, bytes) of each slice."""
    (magic,) = struct.unpack_from(">I", data, 0)
    if magic != FAT_MAGIC:
        return [("thin", data)]
    (count,) = struct.unpack_from(">I", data, 4)
    found = []
    for i in range(count):
        cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        if offset + size > len(data):
            raise Invalid("slice %d runs past the end of the file" % i)
        found.append((CPU_NAMES.get(cputype, hex(cputype)), data[offset:offset + size]))
    return found


def signature_location(slice_bytes):
    magic, _, _, _, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", slice_bytes, 0)
    if magic != MH_MAGIC_64:
        raise Invalid("not a 64-bit Mach-O slice")
    at = 32
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", slice_bytes, at)
        if cmd == LC_CODE_SIGNATURE:
            return struct.unpack_from("<II", slice_bytes, at + 8)
        at += cmdsize
    raise Invalid("no LC_CODE_SIGNATURE")


def check_slice(slice_bytes):
    dataoff, datasize = signature_location(slice_bytes)
    if dataoff + datasize > len(slice_bytes):
        raise Invalid("the signature runs past the end of the slice")
    blob = slice_bytes[dataoff:dataoff + datasize]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != SUPERBLOB_MAGIC:
        raise Invalid("the signature is not an embedded signature (magic %#x)" % magic)
    directory = None
    for i in range(count):
        slot, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
        if slot == CODEDIRECTORY_SLOT:
            directory = offset
    if directory is None:
        raise Invalid("the signature has no code directory")
    cd = blob[directory:]
    (cd_magic, _, version, flags, hash_offset, ident_offset, _, code_slots, code_limit,
     hash_size, hash_type, _, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", cd, 0)
    if cd_magic != CODEDIRECTORY_MAGIC:
        raise Invalid("the code directory's magic is %#x" % cd_magic)
    if hash_type not in HASHES or HASHES[hash_type][1] != hash_size:
        raise Invalid("unknown hash type %d of %d bytes" % (hash_type, hash_size))
    if code_limit != dataoff:
        raise Invalid("the code directory covers %d bytes, the signature starts at %d" % (code_limit, dataoff))
    page = 1 << page_shift if page_shift else code_limit
    if code_slots != (code_limit + page - 1) // page:
        raise Invalid("%d page hashes for %d bytes in pages of %d" % (code_slots, code_limit, page))
    algorithm = HASHES[hash_type][0]
    for i in range(code_slots):
        content = slice_bytes[i * page:min((i + 1) * page, code_limit)]
        expected = cd[hash_offset + i * hash_size:hash_offset + (i + 1) * hash_size]
        if hashlib.new(algorithm, content).digest()[:hash_size] != expected:
            raise Invalid("page %d (bytes %d to %d) does not match its hash" % (i, i * page, i * page + len(content)))
    identifier = cd[ident_offset:cd.index(b"\0", ident_offset)].decode("utf-8", "replace")
    return "%d pages of %d bytes, %s, identifier %s, version %#x, flags %#x" % (
        code_slots, page, algorithm, identifier, version, flags)


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    failed = False
    for name, slice_bytes in slices(data):
        try:
            print("%s: code signature valid: %s" % (name, check_slice(slice_bytes)))
        except (Invalid, struct.error, ValueError) as e:
            print("%s: code signature INVALID: %s" % (name, e))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
