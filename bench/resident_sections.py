#!/usr/bin/env python3
"""Which sections of a running program's own file are resident, from /proc/PID/pagemap
(root reads it): prints, per ELF section of the program, its size and how much of it is
in memory, so that what viewing touches can be told from what lies near it.

    bench/resident_sections.py PID
"""
import os
import struct
import subprocess
import sys

PAGE = os.sysconf("SC_PAGE_SIZE")


def mappings(pid, exe):
    """The program file's mappings: (start, end, file offset)."""
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 6 and fields[5] == exe:
                start, end = (int(v, 16) for v in fields[0].split("-"))
                yield start, end, int(fields[2], 16)


def sections(exe):
    """The allocated sections: (name, file offset, size)."""
    out = subprocess.run(["readelf", "-SW", exe], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        line = line.replace("[ ", "[")
        fields = line.split()
        if len(fields) > 7 and fields[0].startswith("[") and fields[0] != "[Nr]" and "A" in fields[7]:
            name, kind, offset, size = fields[1], fields[2], int(fields[4], 16), int(fields[5], 16)
            if kind != "NOBITS" and size:
                yield name, offset, size


def resident_offsets(pid, exe):
    """File offsets (page-aligned) of the program's pages that are present."""
    present = set()
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for start, end, offset in mappings(pid, exe):
            pagemap.seek(start // PAGE * 8)
            data = pagemap.read((end - start) // PAGE * 8)
            for i in range(len(data) // 8):
                (entry,) = struct.unpack_from("<Q", data, i * 8)
                if entry >> 63:
                    present.add(offset + i * PAGE)
    return present


def main():
    pid = sys.argv[1]
    exe = os.readlink(f"/proc/{pid}/exe")
    present = resident_offsets(pid, exe)
    print(f"{'section':24} {'KiB':>8} {'resident':>9}")
    for name, offset, size in sections(exe):
        first, last = offset // PAGE * PAGE, offset + size
        pages = range(first, last, PAGE)
        resident = sum(1 for p in pages if p in present)
        print(f"{name:24} {size / 1024:8.0f} {resident * PAGE / 1024:9.0f}")
    print(f"{'all':24} {'':8} {len(present) * PAGE / 1024:9.0f}")


main()
