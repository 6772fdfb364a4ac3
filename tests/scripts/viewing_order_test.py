#!/usr/bin/env python3
"""The program's link lays the functions of scripts/viewing_order.txt together: most of the
listed names still exist (else the list is stale: run scripts/viewing_order), and those in
.text lie in one stretch not much longer than their own sizes. Its relative relocations are
packed, so that their table is not 0.3 MiB read at every start.

    viewing_order_test.py PROGRAM ORDER-FILE
"""
import subprocess
import sys

program, order_file = sys.argv[1], sys.argv[2]
listed = [line.strip() for line in open(order_file) if line.strip()]

text_start = text_end = None
sections = {}
for line in subprocess.run(["readelf", "-SW", program], capture_output=True, text=True, check=True).stdout.splitlines():
    fields = line.replace("[ ", "[").split()
    if len(fields) > 5 and fields[0].startswith("[") and fields[0] != "[Nr]":
        sections[fields[1]] = int(fields[5], 16)
    if len(fields) > 5 and fields[1] == ".text":
        text_start = int(fields[3], 16)
        text_end = text_start + int(fields[5], 16)
if text_start is None:
    sys.exit(f"{program} has no .text section")

if ".relr.dyn" not in sections or sections.get(".rela.dyn", 0) > 64 * 1024:
    sys.exit(f"relative relocations are not packed: .rela.dyn is {sections.get('.rela.dyn', 0)} bytes")

symbols = {}
for line in subprocess.run(["nm", "-S", "--defined-only", program], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    fields = line.split()
    if len(fields) == 4 and fields[2] in "tTwW":
        symbols.setdefault(fields[3], []).append((int(fields[0], 16), int(fields[1], 16)))

found = [name for name in listed if name in symbols]
share = len(found) / len(listed) if listed else 0
print(f"{len(found)} of {len(listed)} listed functions are in the program")
if share < 0.75:
    sys.exit("the list of the functions viewing runs is stale: run scripts/viewing_order")

placed = [(start, size) for name in found for start, size in symbols[name]
          if text_start <= start < text_end]
size = sum(s for _, s in placed)
span = max(start + s for start, s in placed) - min(start for start, _ in placed)
print(f"their {size / 1024:.0f} KiB of code in .text lie within {span / 1024:.0f} KiB "
      f"of its {(text_end - text_start) / 1024:.0f} KiB")
# Alignment padding and the whole code of objects built without a section per function
# (Debian's ImGui) come between them; an unordered link spreads them over all of .text.
if span > 2 * size:
    sys.exit("the listed functions are spread through the program: the link did not order them")
