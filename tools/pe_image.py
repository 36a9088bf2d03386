"""Reads what tools/check_windows_package.py checks in a Windows executable
(PE image): its section names, its resources, its version resource and its
manifest. Every reader takes the whole file as bytes and raises PeError when
the file is not a PE image it can read.
"""

import struct

RT_VERSION = 16
RT_MANIFEST = 24
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


class PeError(Exception):
    pass


def _unpack(fmt, data, offset):
    if offset < 0 or offset + struct.calcsize(fmt) > len(data):
        raise PeError("truncated at offset 0x%x" % offset)
    return struct.unpack_from(fmt, data, offset)


class _Image:
    def __init__(self, data):
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        (pe,) = _unpack("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        (_, count, _, symbols_at, symbol_count, optional_size, _) = _unpack(
            "<HHIIIHH", data, pe + 4)
        optional = pe + 24
        (magic,) = _unpack("<H", data, optional)
        if magic not in (0x10B, 0x20B):
            raise PeError("unknown optional header 0x%x" % magic)
        directories = optional + (96 if magic == 0x10B else 112)
        (directory_count,) = _unpack("<I", data, directories - 4)
        self.resource_rva, self.resource_size = (
            _unpack("<II", data, directories + 2 * 8) if directory_count > 2 else (0, 0))
        # Names longer than 8 characters (".debug_info") stand in the COFF
        # string table as "/<offset>".
        strings = symbols_at + symbol_count * 18 if symbols_at else None
        self.sections = []
        table = optional + optional_size
        for n in range(count):
            raw_name, virtual_size, rva, raw_size, raw_at = _unpack(
                "<8sIIII", data, table + 40 * n)
            name = raw_name.rstrip(b"\0").decode("latin-1")
            if name.startswith("/") and name[1:].isdigit() and strings is not None:
                start = strings + int(name[1:])
                end = data.find(b"\0", start)
                if 0 <= start < len(data) and end > start:
                    name = data[start:end].decode("latin-1")
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_at))
        self.data = data

    def offset(self, rva):
        for _, start, size, raw_at in self.sections:
            if start <= rva < start + size:
                return rva - start + raw_at
        raise PeError("address 0x%x lies in no section" % rva)


def section_names(data):
    """The names of the image's sections, long names resolved."""
    return [name for name, _, _, _ in _Image(data).sections]


def resources(data):
    """{resource type id: [bytes of each resource of that type]}, every name
    and language; types given by name are left out."""
    image = _Image(data)
    if not image.resource_rva:
        return {}
    base = image.offset(image.resource_rva)

    def entries(directory):
        (named, ids) = _unpack("<HH", data, base + directory + 12)
        for n in range(named + ids):
            name, target = _unpack("<II", data, base + directory + 16 + 8 * n)
            yield name, target

    def leaves(target, depth=0):
        if target & 0x80000000:
            if depth > 3:
                raise PeError("resource tree too deep")
            for _, child in entries(target & 0x7FFFFFFF):
                yield from leaves(child, depth + 1)
        else:
            rva, size = _unpack("<II", data, base + target)
            at = image.offset(rva)
            if at + size > len(data):
                raise PeError("resource beyond the end of the file")
            yield data[at:at + size]

    found = {}
    for type_id, target in entries(0):
        if not type_id & 0x80000000:
            found[type_id] = list(leaves(target))
    return found


def _version_block(data, at):
    """(key, value bytes, children) of the version block at `at`, as the
    VS_VERSIONINFO, StringFileInfo, StringTable, String, VarFileInfo and Var
    structures all are laid out."""
    length, value_length, text = _unpack("<HHH", data, at)
    if length < 6 or at + length > len(data):
        raise PeError("version block of length %d at 0x%x" % (length, at))
    end = at + length
    key_at = at + 6
    key_end = key_at
    while key_end + 1 < end and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_at:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    if value_length == 0:
        value, consumed = b"", 0
    elif text:
        # A text runs to its terminating zero; tools disagree on whether its
        # length counts characters or bytes.
        value_end = value_at
        while value_end + 1 < end and data[value_end:value_end + 2] != b"\0\0":
            value_end += 2
        value, consumed = data[value_at:value_end], value_end + 2 - value_at
    else:
        value, consumed = data[value_at:value_at + value_length], value_length
    children = []
    child = (value_at + consumed + 3) & ~3
    while child + 6 <= end:
        block = _version_block(data, child)
        children.append(block)
        (child_length,) = _unpack("<H", data, child)
        child = (child + child_length + 3) & ~3
    return key, value, children


def version_info(resource):
    """(file version, product version, {string name: text}) of a version
    resource; the versions as tuples of four numbers."""
    key, value, children = _version_block(resource, 0)
    if key != "VS_VERSION_INFO":
        raise PeError("version resource named %r" % key)
    signature, _, file_ms, file_ls, product_ms, product_ls = _unpack("<6I", value, 0)
    if signature != FIXED_FILE_INFO_SIGNATURE:
        raise PeError("no VS_FIXEDFILEINFO")
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child_key, _, tables in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, entries in tables:
            for name, text, _ in entries:
                strings[name] = text.decode("utf-16-le")
    return split(file_ms, file_ls), split(product_ms, product_ls), strings
