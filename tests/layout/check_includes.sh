#!/usr/bin/env bash
# Which folders a folder's code may include: one order of all folders, bottom first, and no
# cycle between folders. The link lines keep ui out of core and core out of pki; this also
# sees header-only includes and the order inside each library, which no link line sees.
# Usage: check_includes.sh [--table] [ROOT]   (ROOT: the source tree, default: this script's tree)
#   --table: print the order as a Markdown table, bottom first, and check nothing; src/README.md
#   holds it between its "order table" marks, and the check compares the two.
set -euo pipefail
table=0
if [ "${1:-}" = --table ]; then
    table=1
    shift
fi
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"

# The order, bottom first. "folder: folders" lets the folder include its own headers, those
# of the folders named, and whatever those may include in turn. A folder is named as its
# includes name it: core/pdf for src/core/pdf/, ui for src/ui/ itself, ui/view for
# src/ui/view/, pki for libs/pki/, platform/ocr for libs/platform/ocr/. Only folders of
# earlier lines may be named, so the order itself has no cycle. Inside libs/ a file may
# also include a header of its own folder by its bare name ("ossl.hpp").
order='
platform/util:
pki: platform/util
platform/certstore: platform/util
platform/trust: platform/util
platform/ocr: platform/util
platform/print: platform/util
platform/shell: platform/util
icon:

core/base: platform/util
core/js: core/base
core/threads: core/base
core/pdf: core/base core/threads
core/xml: core/pdf
core/zip: core/pdf
core/render: core/pdf core/threads platform/util
core/content: core/pdf
core/fonts: core/content core/render
core/text: core/fonts
core/pages: core/text
core/forms: core/pages
core/formscript: core/forms core/js core/threads
core/annots: core/formscript
core/bates: core/annots
core/esign: core/bates pki
core/redact: core/pages
core/flow: core/pages core/zip
core/audit: core/flow core/redact pki
core/paragraph: core/formscript core/redact
core/tables: core/paragraph
core/ocr: core/pages
core/office: core/ocr core/tables core/xml core/zip
core/compress: core/pages
core/compare: core/content core/render
core/package: core/flow core/xml core/zip
core/docx: core/package
core/xlsx: core/package
core/html: core/package
core/xps: core/package
core/rar: core/package platform/util
core/ebook: core/docx core/html core/rar core/xlsx core/xps

ui/shell: core/fonts core/pdf core/threads
ui/icons: ui/shell
ui/native: core/annots ui/shell
ui/worker: core/forms ui/shell
ui/pointer: ui/shell
ui/reader: core/ocr core/pages platform/ocr ui/worker
ui/zoom:
ui/view: core/annots core/compare core/esign core/forms core/formscript core/pages core/paragraph ui/icons ui/reader ui/zoom
ui: core/forms ui/native ui/pointer ui/view
ui/widgets: ui
ui/editing: core/annots core/forms core/formscript core/paragraph ui
ui/dialogs: core/annots core/audit core/bates core/compress core/esign core/forms core/pages core/redact pki platform/ocr platform/print platform/shell ui/widgets
ui/toolbar: core/audit ui/dialogs
ui/tabs: core/esign core/formscript ui/dialogs ui/editing
ui/jobs: core/compare core/compress core/ebook core/esign core/ocr core/office core/pages ui/tabs ui/toolbar
ui/pages: core/pages ui/jobs
ui/signing: core/esign core/forms core/pages pki platform/certstore platform/shell platform/trust ui/jobs
ui/canvas: core/annots core/bates core/esign core/forms core/formscript core/pages core/paragraph core/redact ui/pages ui/signing
ui/files: ui/canvas
ui/print: core/forms platform/print platform/shell ui/files
ui/tools: core/audit ui/files
ui/side: core/forms ui/canvas
ui/home: ui/files
ui/frame: icon ui/home ui/print ui/side ui/tools

startup: ui/frame
'

# Libraries of the window that only the UI may use.
ui_only='^#include <(imgui|GLFW|vulkan|GL)/|^#include <(imgui|imgui_impl_[a-z0-9_]+)\.h>'

status=0
declare -A below=() allowed=() edge_example=() deps=()
sequence=()

# ---- the order --------------------------------------------------------------------------
while IFS= read -r line; do
    [ -z "$line" ] && continue
    folder="${line%%:*}"
    if [ -n "${below[$folder]+x}" ]; then
        echo "the order names $folder twice"
        status=1
    fi
    for lower in ${line#*:}; do
        if [ -z "${below[$lower]+x}" ]; then
            echo "the order lets $folder include $lower before $lower has its own line"
            status=1
        fi
    done
    below[$folder]="${line#*:}"
    sequence+=("$folder")
done <<< "$order"

# The order as a table: a folder, then the folders its line names.
order_table() {
    local folder lower names
    echo "| Folder | May include directly |"
    echo "|---|---|"
    for folder in "${sequence[@]}"; do
        names=""
        for lower in ${below[$folder]}; do names+="${names:+, }\`$lower\`"; done
        echo "| \`$folder\` | ${names:-nothing else} |"
    done
}
if [ $table -eq 1 ]; then
    order_table
    exit $status
fi

# Everything a folder may include: itself and the closure of the folders named below it.
allowed_of() {
    local folder="$1" lower
    [ -n "${allowed[$folder]+x}" ] && return
    local set=" $folder "
    for lower in ${below[$folder]}; do
        allowed_of "$lower"
        set+="${allowed[$lower]} "
    done
    allowed[$folder]="$set"
}
for folder in "${!below[@]}"; do allowed_of "$folder"; done

# The folder a file belongs to (into `from`), and the folder an include names (into `to`),
# as the order names them; empty for neither.
folder_of_file() {
    local rest
    case "$1" in
        src/core/*/*|src/ui/*/*) rest="${1#src/}"; from="${rest%%/*}"; rest="${rest#*/}"; from+="/${rest%%/*}" ;;
        src/ui/*)          from=ui ;;
        src/startup/*)     from=startup ;;
        src/icon/*)        from=icon ;;
        libs/pki/*)        from=pki ;;
        libs/platform/*/*) rest="${1#libs/platform/}"; from="platform/${rest%%/*}" ;;
        *)                 from="" ;;
    esac
}
folder_of_target() {
    local rest
    case "$1" in
        core/*/*|ui/*/*|platform/*/*) rest="${1#*/}"; to="${1%%/*}/${rest%%/*}" ;;
        */*) to="${1%%/*}" ;;
        *)   to="" ;;
    esac
}

# ---- every file and every include -------------------------------------------------------
mapfile -t files < <(find src libs -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort)
declare -A unknown_file=()
for file in "${files[@]}"; do
    folder_of_file "$file"
    if [ -z "$from" ] || [ -z "${below[$from]+x}" ]; then
        echo "$file: not in a known folder"
        unknown_file[$file]=1
        status=1
    fi
done

while IFS= read -r line; do
    file="${line%%:*}"
    [ -n "${unknown_file[$file]+x}" ] && continue
    folder_of_file "$file"
    target="${line#*\"}"
    target="${target%%\"*}"
    folder_of_target "$target"
    if [ -z "$to" ]; then
        # A bare name: a header of the file's own folder, which only libs/ writes so.
        [[ "$file" == libs/* ]] && continue
        echo "$file: may not include \"$target\""
        status=1
        continue
    fi
    [ "$to" = "$from" ] && continue
    if [[ " ${allowed[$from]} " != *" $to "* ]]; then
        echo "$file: may not include \"$target\""
        status=1
    fi
    if [ -n "${below[$to]+x}" ] && [ -z "${edge_example[$from>$to]+x}" ]; then
        edge_example[$from>$to]="$file"
        deps[$from]+=" $to"
    fi
done < <(printf '%s\0' "${files[@]}" | xargs -0 grep -HE '^#include "' || true)

while IFS= read -r file; do
    case "$file" in
        src/ui/*|src/startup/*) ;;
        *) echo "$file: includes a window library outside the UI"; status=1 ;;
    esac
done < <(printf '%s\0' "${files[@]}" | xargs -0 grep -lE "$ui_only" || true)

# ---- src/README.md's table says the same as the order -----------------------------------
# Its last column names, for each folder of a row, the folders of its line above: "`a`, `b`",
# "nothing else", or per folder "name: `a`; other, third: `b`" when a row holds several.
declare -A readme_below=()
if [ -f src/README.md ]; then
    while IFS= read -r row; do
        IFS='|' read -r _ paths _ _ may _ <<< "$row"
        folders=()
        for path in $(grep -o '`[^`]*`' <<< "$paths" | tr -d '`' || true); do
            path="${path%/}"
            case "$path" in
                src/ui) folders+=(ui) ;;
                libs/platform) for f in "${!below[@]}"; do [[ $f == platform/* ]] && folders+=("$f"); done ;;
                src/*) folders+=("${path#src/}") ;;
                libs/*) folders+=("${path#libs/}") ;;
            esac
        done
        for folder in "${folders[@]}"; do
            part="$may"
            if [[ "$may" == *:* ]]; then
                part=""
                IFS=';' read -ra pieces <<< "$may"
                for piece in "${pieces[@]}"; do
                    names="${piece%%:*}"
                    for name in ${names//,/ }; do
                        [ "$name" = "${folder##*/}" ] && part="${piece#*:}"
                    done
                done
            fi
            readme_below[$folder]="$(grep -o '`[^`]*`' <<< "$part" | tr -d '`' | sort | tr '\n' ' ' || true)"
        done
    done < <(grep -E '^\| `(src|libs)/' src/README.md)
    for folder in "${!below[@]}"; do
        order_line="$(printf '%s\n' ${below[$folder]} | sort | tr '\n' ' ')"
        [ "$order_line" = " " ] && order_line=""
        if [ -z "${readme_below[$folder]+x}" ]; then
            echo "src/README.md: the table has no row for $folder"
            status=1
        elif [ "${readme_below[$folder]}" != "$order_line" ]; then
            echo "src/README.md: $folder may include \"${readme_below[$folder]% }\" there, but \"${order_line% }\" here"
            status=1
        fi
    done
fi

# Its order table is the one this script prints.
if [ -f src/README.md ] && grep -q '^<!-- order table -->$' src/README.md; then
    if ! diff <(sed -n '/^<!-- order table -->$/,/^<!-- end of order table -->$/p' src/README.md | sed '1d;$d') \
            <(order_table) > /dev/null; then
        echo "src/README.md: its order table is not the one \"check_includes.sh --table\" prints"
        status=1
    fi
fi

# ---- cycles between folders, from the includes themselves --------------------------------
declare -A colour=()
stack=()
visit() {
    local folder="$1" next i
    colour[$folder]=open
    stack+=("$folder")
    for next in ${deps[$folder]:-}; do
        if [ "${colour[$next]:-}" = open ]; then
            local cycle="" start=0
            for i in "${!stack[@]}"; do [ "${stack[$i]}" = "$next" ] && start=$i; done
            for ((i = start; i < ${#stack[@]}; i++)); do
                local a="${stack[$i]}" b="${stack[$((i + 1))]:-$next}"
                cycle+="$a -> (${edge_example[$a>$b]}) "
            done
            echo "cycle between folders: $cycle$next"
            status=1
        elif [ -z "${colour[$next]:-}" ]; then
            visit "$next"
        fi
    done
    unset 'stack[${#stack[@]}-1]'
    colour[$folder]=done
}
for folder in $(printf '%s\n' "${!deps[@]}" | sort); do
    [ -z "${colour[$folder]:-}" ] && visit "$folder"
done

if [ $status -eq 0 ]; then
    echo "every include follows the folder rules"
fi
exit $status
