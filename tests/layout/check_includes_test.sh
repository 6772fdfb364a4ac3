#!/usr/bin/env bash
# The include check must fail on a tree that breaks its rules, naming each offence, and
# pass on one that keeps them.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check_includes.sh"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/src/core/pdf" "$tree/src/core/js" "$tree/src/ui/view" "$tree/libs/pki"
printf '#include "core/pdf/error.hpp"\n#include "pki/x509.hpp"\n' > "$tree/src/core/pdf/good.cpp"
printf '#include "core/pdf/error.hpp"\n#include "icon/icon.hpp"\n' > "$tree/src/ui/view/good.cpp"
printf '#include "ossl.hpp"\n#include "pki/hash.hpp"\n' > "$tree/libs/pki/good.cpp"
"$check" "$tree" > /dev/null

printf '#include "ui/app.hpp"\n' > "$tree/src/core/pdf/bad.cpp"
printf '#include <imgui.h>\n' > "$tree/src/core/pdf/window.cpp"
printf '#include "core/pdf/error.hpp"\n' > "$tree/src/core/js/bad.cpp"
printf '#include "core/pdf/error.hpp"\n' > "$tree/libs/pki/bad.cpp"
printf 'int x;\n' > "$tree/src/stray.cpp"
if out="$("$check" "$tree")"; then
    echo "a tree with bad includes passed"
    exit 1
fi
for expected in \
    'src/core/pdf/bad.cpp: may not include "ui/app.hpp"' \
    'src/core/pdf/window.cpp: includes a window library outside the UI' \
    'src/core/js/bad.cpp: may not include "core/pdf/error.hpp"' \
    'libs/pki/bad.cpp: may not include "core/pdf/error.hpp"' \
    'src/stray.cpp: not in a known folder'; do
    if ! grep -qF "$expected" <<< "$out"; then
        echo "missing: $expected"
        echo "$out"
        exit 1
    fi
done
if grep -q good <<< "$out"; then
    echo "a sound file was reported:"
    echo "$out"
    exit 1
fi
echo "bad includes are reported, sound ones are not"
