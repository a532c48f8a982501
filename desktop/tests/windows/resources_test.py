#!/usr/bin/python3
"""Reads a built Windows executable with pefile and checks its resources: the
version block, the application icon group, the manifest, and that every entry
is language neutral."""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("  FAIL", what)


def entries(pe, type_id):
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == type_id:
            for name in kind.directory.entries:
                for lang in name.directory.entries:
                    data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                    yield name.id, lang.id, data


def version_block(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x00000005, 0x00040000),
          "fixed file version 0.5.4.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x00000005, 0x00040000),
          "fixed product version 0.5.4.0")
    strings, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                check(table.LangID == b"000004b0", "string table 000004b0")
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.append(var.entry[b"Translation"])
    check(strings == {"CompanyName": "vorna", "FileDescription": "Vorna", "FileVersion": "0.5.4",
                      "ProductName": "Vorna", "ProductVersion": "0.5.4"},
          f"the five strings, got {strings}")
    check(translations == ["0x0000 0x04b0"], f"translation 0x0000 0x04b0, got {translations}")


def icon_group(pe):
    groups = list(entries(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"]))
    check([g[0] for g in groups] == [32512], f"one icon group, number 32512, got {[g[0] for g in groups]}")
    if not groups:
        return
    data = groups[0][2]
    reserved, kind, count = struct.unpack_from("<HHH", data)
    check((reserved, kind) == (0, 1), "icon group header")
    icons = {name: image for name, _, image in entries(pe, pefile.RESOURCE_TYPE["RT_ICON"])}
    sizes = []
    for i in range(count):
        width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        width, height = width or 256, height or 256
        sizes.append(width)
        check(width == height, f"image {i} square")
        check(bits == 32 and colours == 0, f"image {i} at 32 bits")
        image = icons.get(icon_id, b"")
        check(len(image) == size, f"image {i} present with its size")
        if image.startswith(b"\x89PNG"):
            check(struct.unpack_from(">II", image, 16) == (width, height), f"image {i} PNG size")
            check(image[24:26] == b"\x08\x06", f"image {i} PNG 8-bit RGBA")
        else:
            header = struct.unpack_from("<IiiHH", image)
            check(header == (40, width, 2 * height, 1, 32), f"image {i} bitmap {width} at 32 bits")
    check(sizes == [256, 128, 64, 48, 32, 16], f"sizes 256 128 64 48 32 16, got {sizes}")


def manifest(pe):
    found = list(entries(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"]))
    check(len(found) == 1, "one manifest")
    if not found:
        return
    ns = {"a": "urn:schemas-microsoft-com:asm.v1"}
    root = ET.fromstring(found[0][2])
    check([c.tag for c in root] == ["{urn:schemas-microsoft-com:asm.v1}dependency"],
          "the manifest holds only a dependency")
    identities = root.findall("a:dependency/a:dependentAssembly/a:assemblyIdentity", ns)
    check(len(root.findall(".//a:dependentAssembly", ns)) == 1 and len(identities) == 1, "exactly one dependency")
    if identities:
        check(identities[0].attrib == {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"},
            f"Common-Controls 6.0.0.0, got {identities[0].attrib}")


def languages(pe):
    found = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                found.append((kind.id, name.id, lang.id))
    check(bool(found), "resource entries present")
    wrong = [entry for entry in found if entry[2] != 0]
    check(not wrong, f"every entry language neutral (0), not: {wrong}")


def main():
    pe = pefile.PE(sys.argv[1])
    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], "a 64-bit executable")
    passed = failed = 0
    for part in (version_block, icon_group, manifest, languages):
        before = len(failures)
        try:
            part(pe)
        except (AttributeError, IndexError, KeyError, struct.error, ET.ParseError) as error:
            check(False, f"{part.__name__}: {error!r}")
        ok = len(failures) == before
        print("PASS" if ok else "FAIL", part.__name__.replace("_", " "))
        passed, failed = passed + ok, failed + (not ok)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
