#!/usr/bin/env bash
# Which folders a folder's code may include. The link lines keep ui out of core and core
# out of pki; this also catches header-only includes, which no link line sees.
# Usage: check_includes.sh [ROOT]   (ROOT: the source tree, default: this script's tree)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"

# folder (longest match wins) → the include prefixes it may use; a bare name means the
# folder itself (same-folder includes such as "ossl.hpp" in libs/pki).
allowed_for() {
    case "$1" in
        src/core/js/*)   echo "core/js/" ;;
        src/core/*)      echo "core/ pki/" ;;
        src/icon/*)      echo "icon/" ;;
        src/ui/*)        echo "ui/ core/ pki/ icon/ platform/" ;;
        src/startup/*)   echo "startup/ ui/ core/ pki/ icon/ platform/" ;;
        libs/pki/*)      echo "pki/ ." ;;
        libs/platform/*) echo "platform/ ." ;;
        *)               echo "" ;;
    esac
}

# Libraries of the window that only the UI may use.
ui_only='^#include <(imgui|GLFW|vulkan|GL)/|^#include <(imgui|imgui_impl_[a-z0-9_]+)\.h>'

status=0
while IFS= read -r file; do
    allowed="$(allowed_for "$file")"
    if [ -z "$allowed" ]; then
        echo "$file: not in a known folder"
        status=1
        continue
    fi
    while IFS= read -r line; do
        target="${line#*\"}"
        target="${target%%\"*}"
        ok=0
        for prefix in $allowed; do
            if [ "$prefix" = "." ]; then
                [[ "$target" != */* ]] && ok=1
            elif [[ "$target" == "$prefix"* ]]; then
                ok=1
            fi
        done
        if [ $ok -eq 0 ]; then
            echo "$file: may not include \"$target\""
            status=1
        fi
    done < <(grep -E '^#include "' "$file" || true)
    case "$file" in
        src/ui/*|src/startup/*) ;;
        *)
            if grep -qE "$ui_only" "$file"; then
                echo "$file: includes a window library outside the UI"
                status=1
            fi
            ;;
    esac
done < <(find src libs -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort)

if [ $status -eq 0 ]; then
    echo "every include follows the folder rules"
fi
exit $status
