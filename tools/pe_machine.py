"""Prints the machine field of a Windows executable (PE file) in lower-case
hexadecimal, as the PE header writes it: 14c for 32-bit x86, 8664 for x64.
Exits with status 1 when the file is not a PE executable.

    python3 tools/pe_machine.py orbiloge.exe
"""

import struct
import sys


def pe_machine(data):
    """The machine field of the PE image in `data` (bytes), or None."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    (offset,) = struct.unpack_from("<I", data, 0x3C)
    if offset + 6 > len(data) or data[offset:offset + 4] != b"PE\0\0":
        return None
    (machine,) = struct.unpack_from("<H", data, offset + 4)
    return machine


def main(argv):
    if len(argv) != 2:
        print("usage: pe_machine.py <file.exe>", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        machine = pe_machine(f.read(4096))
    if machine is None:
        print("%s: not a PE executable" % argv[1], file=sys.stderr)
        return 1
    print("%x" % machine)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
