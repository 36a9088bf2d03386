"""Checks the Windows packages that tools/package-windows.sh made:

    python3 tools/check_windows_package.py <dist folder> <version>

dist/orbiloge-<version>-win32.zip and -win64.zip must each hold exactly
orbiloge.exe (a PE executable for x86, resp. x64), LISEZMOI.txt (UTF-8 with a
byte order mark, CR LF line ends, naming the version and the program's bits)
and installer-tache.ps1 (ASCII, or UTF-8 with a byte order mark, so that
Windows PowerShell 5.1 reads it right; CR LF line ends). Prints one line per
package; exits with status 1 and the faults found otherwise.
"""

import os
import re
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_machine import pe_machine  # noqa: E402

BOM = b"\xef\xbb\xbf"
PACKAGES = (("win32", 0x14C, "32"), ("win64", 0x8664, "64"))
FILES = {"orbiloge.exe", "LISEZMOI.txt", "installer-tache.ps1"}


def windows_text_faults(name, data):
    faults = []
    if re.search(rb"(?<!\r)\n", data):
        faults.append("%s has line ends without CR" % name)
    try:
        data.decode("ascii")
        return faults
    except UnicodeDecodeError:
        pass
    if not data.startswith(BOM):
        faults.append("%s is not ASCII and has no UTF-8 byte order mark" % name)
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        faults.append("%s is not UTF-8" % name)
    return faults


def package_faults(path, machine, bits, version):
    if not os.path.isfile(path):
        return ["%s is missing" % path]
    faults = []
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if sorted(names) != sorted(FILES):
            faults.append("holds %s, not %s" % (sorted(names), sorted(FILES)))
        if "orbiloge.exe" in names:
            found = pe_machine(z.read("orbiloge.exe")[:4096])
            if found != machine:
                faults.append("orbiloge.exe is for machine %s, not 0x%x"
                              % ("none" if found is None else "0x%x" % found, machine))
        for name in ("LISEZMOI.txt", "installer-tache.ps1"):
            if name in names:
                faults += windows_text_faults(name, z.read(name))
        if "LISEZMOI.txt" in names:
            text = z.read("LISEZMOI.txt").decode("utf-8", errors="replace")
            if "Orbiloge %s pour Windows, programme %s bits" % (version, bits) not in text:
                faults.append("LISEZMOI.txt does not name version %s, %s bits" % (version, bits))
            if "@" in text.replace("\r\n", "\n").split("\n", 1)[0]:
                faults.append("LISEZMOI.txt keeps a placeholder")
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    dist, version = argv[1], argv[2]
    if not re.fullmatch(r"\d+\.\d+\.\d+", version):
        print("check_windows_package: version %r is not x.y.z" % version, file=sys.stderr)
        return 1
    failed = False
    for suffix, machine, bits in PACKAGES:
        path = os.path.join(dist, "orbiloge-%s-%s.zip" % (version, suffix))
        faults = package_faults(path, machine, bits, version)
        for fault in faults:
            print("check_windows_package: %s: %s" % (os.path.basename(path), fault), file=sys.stderr)
        if faults:
            failed = True
        else:
            print("%s: orbiloge.exe (%s bits, PE machine 0x%x), LISEZMOI.txt, installer-tache.ps1"
                  % (path, bits, machine))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
