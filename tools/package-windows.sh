#!/usr/bin/env bash
# Makes the two packages a box office installs, and checks them:
#
#   dist/orbiloge-<version>-win32.zip   the 32-bit program
#   dist/orbiloge-<version>-win64.zip   the 64-bit program
#
# each holding orbiloge.exe (stripped of its debug sections and symbols,
# which only make the file larger: no debugger runs at a box office),
# LISEZMOI.txt and installer-tache.ps1 (from packaging/windows/, written as
# Windows reads them: UTF-8 with a byte order mark, CR LF line ends).
# <version> is the project's version in CMakeLists.txt.
#
#   tools/package-windows.sh [build-folder]    (default: <project>/build-win)
#
# Both programs are built first with tools/windows-cross.sh --build-only,
# which takes seconds when they are up to date.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(mkdir -p "${1:-$ROOT/build-win}" && cd "${1:-$ROOT/build-win}" && pwd)
DIST=$ROOT/dist

bash "$ROOT/tools/windows-cross.sh" --build-only "$BUILD"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/project/CMakeCache.txt")
version32=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/project-i686/CMakeCache.txt")
[ -n "$version" ] && [ "$version" = "$version32" ] ||
  { echo "package-windows: no single project version in the builds ('$version', '$version32')" >&2; exit 1; }

# vcpkg's manifest needs a version of its own: it must not drift from the
# project's.
manifest=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' "$ROOT/vcpkg.json")
[ "$manifest" = "$version" ] ||
  { echo "package-windows: vcpkg.json says version $manifest, CMakeLists.txt $version" >&2; exit 1; }

# The programs as they are packaged, in the build folder's package/.
for target in x86_64-w64-mingw32:project i686-w64-mingw32:project-i686; do
  mkdir -p "$BUILD/package/${target#*:}"
  "${target%%:*}-strip" -o "$BUILD/package/${target#*:}/orbiloge.exe" \
    "$BUILD/${target#*:}/orbiloge.exe"
done

mkdir -p "$DIST"
python3 - "$ROOT" "$BUILD/package" "$DIST" "$version" <<'PY'
import os, sys, zipfile
root, build, dist, version = sys.argv[1:]
sources = os.path.join(root, "packaging", "windows")

def windows_text(name, bits):
    """A text of packaging/windows/ as Windows reads it: UTF-8 with a byte
    order mark (Notepad, and Windows PowerShell 5.1, which reads a script
    without one in the ANSI code page), CR LF line ends."""
    with open(os.path.join(sources, name), encoding="utf-8") as f:
        text = f.read()
    text = text.replace("@VERSION@", version).replace("@BITS@", bits)
    return ("\ufeff" + text.replace("\r\n", "\n").replace("\n", "\r\n")).encode("utf-8")

for suffix, folder, bits in (("win32", "project-i686", "32"), ("win64", "project", "64")):
    target = os.path.join(dist, "orbiloge-%s-%s.zip" % (version, suffix))
    with zipfile.ZipFile(target + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
        z.write(os.path.join(build, folder, "orbiloge.exe"), "orbiloge.exe")
        z.writestr("LISEZMOI.txt", windows_text("LISEZMOI.txt", bits))
        z.writestr("installer-tache.ps1", windows_text("installer-tache.ps1", bits))
    os.replace(target + ".tmp", target)
PY

python3 "$ROOT/tools/check_windows_package.py" "$DIST" "$version"
