#!/usr/bin/env bash
# A generated document of about 1,000 pages (headings, paragraphs, a long table with a
# header row) set into a PDF by the layout engine (the probe's flow-layout command, saving
# included) against mutool convert of the same text as HTML, in the same run.
#
#   bench/flow_layout.sh [build-dir]
#
# Needs python3, mutool and pdfinfo. Target: the layout engine in half of mutool's time or less.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
sections=${SECTIONS:-500}

for tool in python3 mutool pdfinfo; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$sections" <<'PY'
import html, json, random, sys
work, sections = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = ("layout engine page line table column heading paragraph font glyph subset outline link "
         "anchor margin spacing width height header row cell break document converter reader").split()
def sentence():
    return " ".join(rng.choice(words) for _ in range(rng.randint(8, 18))).capitalize() + "."
def text(n):
    return " ".join(sentence() for _ in range(n))
blocks, body = [], []
def para(t, size=11, heading=0, bold=False):
    p = {"runs": [{"text": t, "size": size, "bold": bold}], "space_after": 6}
    if heading:
        p.update(heading=True, heading_level=heading, keep_with_next=True, space_before=12)
    blocks.append({"paragraph": p})
for s in range(sections):
    para(f"Chapter {s + 1}", 18, 1, True)
    body.append(f"<h1>Chapter {s + 1}</h1>")
    for k in range(3):
        para(f"Section {s + 1}.{k + 1}", 14, 2, True)
        body.append(f"<h2>Section {s + 1}.{k + 1}</h2>")
        for _ in range(4):
            t = text(5)
            para(t)
            body.append(f"<p>{html.escape(t)}</p>")
# The long table: a header row and rows of three cells.
rows = [{"header": True, "cells": [{"blocks": [{"paragraph": {"runs": [{"text": h, "bold": True}]}}]}
                                    for h in ("Name", "Kind", "Description")]}]
trs = ["<tr><th>Name</th><th>Kind</th><th>Description</th></tr>"]
for r in range(sections * 12):
    cells = [f"item {r}", rng.choice(words), sentence()]
    rows.append({"cells": [{"blocks": [{"paragraph": {"runs": [{"text": c}]}}]} for c in cells]})
    trs.append("<tr>" + "".join(f"<td>{html.escape(c)}</td>" for c in cells) + "</tr>")
blocks.append({"table": {"borders": True, "column_widths": [1, 1, 3], "rows": rows}})
body.append("<table border=\"1\">" + "".join(trs) + "</table>")
doc = {"title": "Benchmark", "author": "Bench", "page_width": 595.276, "page_height": 841.89,
       "margin_top": 72, "margin_bottom": 72, "margin_left": 72, "margin_right": 72, "blocks": blocks}
json.dump(doc, open(f"{work}/doc.json", "w"))
open(f"{work}/doc.html", "w").write("<html><head><title>Benchmark</title></head><body>" + "\n".join(body) + "</body></html>")
PY

now() { date +%s.%N; }
ours=()
theirs=()
for _ in $(seq "$runs"); do
    start=$(now)
    "$probe" flow-layout "$work/doc.json" "$work/ours.pdf" >/dev/null
    ours+=("$(echo "$(now) - $start" | bc -l)")
    start=$(now)
    mutool convert -o "$work/theirs.pdf" "$work/doc.html" >/dev/null 2>&1
    theirs+=("$(echo "$(now) - $start" | bc -l)")
done
pages=$(pdfinfo "$work/ours.pdf" | awk '/^Pages:/ {print $2}')
their_pages=$(pdfinfo "$work/theirs.pdf" | awk '/^Pages:/ {print $2}')

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
o=$(median "${ours[@]}")
t=$(median "${theirs[@]}")
peak=$( { /usr/bin/time -f %M "$probe" flow-layout "$work/doc.json" "$work/ours.pdf" >/dev/null; } 2>&1 | tail -1)
printf 'flow layout of %d pages (mutool: %d): engine %.3f s, mutool convert %.3f s, ratio %.2f (target 0.50 or less), median of %d\n' \
    "$pages" "$their_pages" "$o" "$t" "$(echo "$o / $t" | bc -l)" "$runs"
echo "engine peak memory: ${peak} KiB; sizes: engine $(stat -c %s "$work/ours.pdf") bytes, mutool $(stat -c %s "$work/theirs.pdf") bytes"
