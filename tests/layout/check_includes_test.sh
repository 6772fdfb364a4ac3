#!/usr/bin/env bash
# The include check must fail on a tree that breaks its rules, naming each offence, and
# pass on one that keeps them.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check_includes.sh"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/src/core/pdf" "$tree/src/core/js" "$tree/src/core/esign" "$tree/src/core/xml" "$tree/src/core/zip" \
    "$tree/src/ui/view" "$tree/src/ui/shell" "$tree/libs/pki" "$tree/libs/platform/util"
printf '#include "core/pdf/error.hpp"\n' > "$tree/src/core/pdf/good.cpp"
printf '#include "core/pdf/error.hpp"\n#include "pki/x509.hpp"\n' > "$tree/src/core/esign/good.cpp"
printf '#include "core/pdf/error.hpp"\n#include "core/pages/pages.hpp"\n#include "ui/shell/shell.hpp"\n' > "$tree/src/ui/view/good.cpp"
printf '#include "ossl.hpp"\n#include "pki/hash.hpp"\n' > "$tree/libs/pki/good.cpp"

if ! out="$("$check" "$tree")"; then
    echo "a sound tree failed:"
    echo "$out"
    exit 1
fi

# The table: a header, then one row a folder of the order, bottom first, naming its line.
table="$("$check" --table "$tree")"
for expected in \
    '| Folder | May include directly |' \
    '| `core/base` | `platform/util` |' \
    '| `core/pdf` | `core/base`, `core/threads` |' \
    '| `core/render` | `core/pdf`, `core/threads`, `platform/util` |' \
    '| `startup` | `ui/frame` |'; do
    if ! grep -qxF "$expected" <<< "$table"; then
        echo "the table lacks: $expected"
        echo "$table"
        exit 1
    fi
done
rows="$(grep -c '^| `' <<< "$table")"
folders="$(sed -n "/^order='$/,/^'$/p" "$check" | grep -c ':')"
if [ "$rows" -ne "$folders" ] || [ "$(grep -n '`core/base`' <<< "$table" | head -1 | cut -d: -f1)" -ge \
        "$(grep -n '^| `core/pdf`' <<< "$table" | cut -d: -f1)" ]; then
    echo "the table has $rows rows for $folders folders, or not bottom first:"
    echo "$table"
    exit 1
fi

printf '#include "ui/app.hpp"\n' > "$tree/src/core/pdf/bad.cpp"
printf '#include <imgui.h>\n' > "$tree/src/core/pdf/window.cpp"
printf '#include "core/pdf/error.hpp"\n' > "$tree/src/core/js/bad.cpp"
printf '#include "core/pdf/error.hpp"\n' > "$tree/libs/pki/bad.cpp"
printf 'int x;\n' > "$tree/src/stray.cpp"
# Upward in core, in ui and in libs.
printf '#include "core/render/render.hpp"\n' > "$tree/src/core/pdf/up.cpp"
printf '#include "ui/jobs/jobs.hpp"\n' > "$tree/src/ui/shell/up.cpp"
printf '#include "platform/ocr/ocr.hpp"\n' > "$tree/libs/platform/util/up.cpp"
# Two folders of one level, each including the other.
printf '#include "core/zip/zip.hpp"\n' > "$tree/src/core/xml/loop.cpp"
printf '#include "core/xml/xml.hpp"\n' > "$tree/src/core/zip/loop.cpp"
# A folder table that disagrees with the order: a wrong row, and a folder left out.
{
    echo '| Folder | Namespace | Holds | May include |'
    echo '|---|---|---|---|'
    echo '| `src/core/js/` | `core::js` | the interpreter | `core/pdf` |'
    echo '| `src/core/pdf/` | `core::pdf` | the document core | `core/base`, `core/threads` |'
    # An order table from before a change of the order.
    echo '<!-- order table -->'
    "$check" --table "$tree" | sed 's/^| `core\/pdf` | .*/| `core\/pdf` | `core\/js`, `core\/threads` |/'
    echo '<!-- end of order table -->'
} > "$tree/src/README.md"
if out="$("$check" "$tree")"; then
    echo "a tree with bad includes passed"
    exit 1
fi
for expected in \
    'src/core/pdf/bad.cpp: may not include "ui/app.hpp"' \
    'src/core/pdf/window.cpp: includes a window library outside the UI' \
    'src/core/js/bad.cpp: may not include "core/pdf/error.hpp"' \
    'libs/pki/bad.cpp: may not include "core/pdf/error.hpp"' \
    'src/stray.cpp: not in a known folder' \
    'src/core/pdf/up.cpp: may not include "core/render/render.hpp"' \
    'src/ui/shell/up.cpp: may not include "ui/jobs/jobs.hpp"' \
    'libs/platform/util/up.cpp: may not include "platform/ocr/ocr.hpp"' \
    'src/core/xml/loop.cpp: may not include "core/zip/zip.hpp"' \
    'src/core/zip/loop.cpp: may not include "core/xml/xml.hpp"' \
    'cycle between folders: core/xml -> (src/core/xml/loop.cpp) core/zip -> (src/core/zip/loop.cpp) core/xml' \
    'src/README.md: core/js may include "core/pdf" there, but "core/base" here' \
    'src/README.md: its order table is not the one "check_includes.sh --table" prints' \
    'src/README.md: the table has no row for core/zip'; do
    if ! grep -qF "$expected" <<< "$out"; then
        echo "missing: $expected"
        echo "$out"
        exit 1
    fi
done
if grep -q good <<< "$out" || grep -qF 'src/README.md: core/pdf' <<< "$out"; then
    echo "a sound file was reported:"
    echo "$out"
    exit 1
fi
echo "bad includes, cycles and a folder table that disagrees are reported, sound ones are not"
