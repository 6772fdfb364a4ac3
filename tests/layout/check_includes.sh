#!/usr/bin/env bash
# Which folders a folder's code may include: one order of all folders, bottom first, and no
# cycle between folders. The link lines keep ui out of core and core out of pki; this also
# sees header-only includes and the order inside each library, which no link line sees.
# Usage: check_includes.sh [ROOT]   (ROOT: the source tree, default: this script's tree)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"

# The order, bottom first. "folder: folders" lets the folder include its own headers, those
# of the folders named, and whatever those may include in turn. A folder is named as its
# includes name it: core/pdf for src/core/pdf/, ui for src/ui/ itself, ui/view for
# src/ui/view/, pki for libs/pki/, platform/ocr for libs/platform/ocr/. Only folders of
# earlier lines may be named, so the order itself has no cycle. Inside libs/ a file may
# also include a header of its own folder by its bare name ("ossl.hpp").
order='
pki:
platform/util:
platform/certstore: platform/util
platform/trust: platform/util
platform/ocr: platform/util
platform/print: platform/util
platform/shell: platform/util
icon:

core/js:
core/pdf: core/js
core/xml: core/pdf
core/zip: core/pdf
core/render: core/pdf
core/content: core/pdf
core/fonts: core/content core/render
core/text: core/fonts
core/pages: core/text
core/forms: core/pages
core/threads:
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
core/rar: core/package
core/ebook: core/docx core/html core/rar core/xlsx core/xps

ui/shell: core/audit core/compare core/compress core/ebook core/esign core/office icon platform/certstore platform/ocr platform/print platform/shell platform/trust
ui/icons: ui/shell
ui/native: ui/shell
ui/widgets: ui/icons
ui/worker: ui/shell
ui/reader: ui/worker
ui/view: ui/reader ui/widgets ui/worker
ui/pointer: ui/shell
ui/canvas: ui/pointer ui/view
ui/tabs: ui/canvas
ui/toolbar: ui/native ui/view
ui/dialogs: ui/tabs ui/toolbar
ui/jobs: ui/dialogs ui/reader
ui/print: ui/jobs
ui/tools: ui/jobs
ui/pages: ui/dialogs
ui/signing: ui/print
ui/side: ui/signing
ui/home: ui/pages
ui: ui/canvas ui/home ui/pointer ui/reader ui/side ui/tools

ui/frame: ui

startup: ui/frame
'

# TEMPORARY: includes against the order that are being removed. Each is reported as known
# and does not fail the check; an entry that matches no include any more is reported so it
# can be taken out. Add nothing here: fix the include instead.
known='
# being removed: the headers of src/ui/ itself included by the ui folders
src/ui/dialogs/comments.cpp: ui/tool_model.hpp
src/ui/dialogs/dialogs.cpp: ui/saving.hpp
src/ui/dialogs/dialogs.hpp: ui/file_actions.hpp
src/ui/home/home.cpp: ui/app.hpp
src/ui/home/home.hpp: ui/settings.hpp
src/ui/jobs/compare_job.cpp: ui/app.hpp
src/ui/jobs/convert_job.cpp: ui/app.hpp
src/ui/jobs/export_job.cpp: ui/app.hpp
src/ui/jobs/jobs.cpp: ui/app.hpp
src/ui/jobs/ocr_job.cpp: ui/app.hpp
src/ui/jobs/reduce_job.cpp: ui/app.hpp
src/ui/jobs/search.cpp: ui/app.hpp
src/ui/jobs/split_job.cpp: ui/app.hpp
src/ui/pages/organiser.cpp: ui/app.hpp
src/ui/pages/tool.cpp: ui/app.hpp
src/ui/print/dialog.cpp: ui/app.hpp
src/ui/print/print.cpp: ui/app.hpp
src/ui/print/share.cpp: ui/app.hpp
src/ui/side/field_panel.cpp: ui/app.hpp
src/ui/side/side.cpp: ui/app.hpp
src/ui/signing/copies.cpp: ui/app.hpp
src/ui/signing/flow.cpp: ui/app.hpp
src/ui/signing/id_dialog.hpp: ui/settings.hpp
src/ui/signing/id_manager.cpp: ui/app.hpp
src/ui/signing/panel.cpp: ui/app.hpp
src/ui/signing/requests.cpp: ui/app.hpp
src/ui/signing/requests.cpp: ui/form_commands.hpp
src/ui/signing/send.cpp: ui/app.hpp
src/ui/signing/sign_dialog.cpp: ui/app.hpp
src/ui/tabs/tabs.cpp: ui/app.hpp
src/ui/toolbar/redaction.cpp: ui/app.hpp
src/ui/toolbar/redaction.hpp: ui/edit.hpp
src/ui/toolbar/toolbar.hpp: ui/tool_model.hpp
src/ui/tools/forms.cpp: ui/app.hpp
src/ui/tools/protect.cpp: ui/app.hpp
src/ui/tools/redact.cpp: ui/app.hpp
src/ui/view/column.hpp: ui/tool_model.hpp
# being removed: ui folders included against the order
src/ui/canvas/comments.cpp: ui/app.hpp
src/ui/canvas/comments.cpp: ui/native/browser.hpp
src/ui/canvas/comments.hpp: ui/dialogs/dialogs.hpp
src/ui/canvas/deleting.cpp: ui/app.hpp
src/ui/canvas/deleting.cpp: ui/pages/pages.hpp
src/ui/canvas/find.cpp: ui/app.hpp
src/ui/canvas/find.hpp: ui/toolbar/toolbar.hpp
src/ui/canvas/marks.cpp: ui/app.hpp
src/ui/canvas/marks.hpp: ui/dialogs/dialogs.hpp
src/ui/canvas/marks.hpp: ui/native/dialog.hpp
src/ui/canvas/pictures.cpp: ui/app.hpp
src/ui/canvas/pictures.hpp: ui/native/dialog.hpp
src/ui/canvas/rewrite.cpp: ui/app.hpp
src/ui/canvas/canvas.cpp: ui/app.hpp
src/ui/canvas/canvas.cpp: ui/jobs/compare_job.hpp
src/ui/canvas/canvas.cpp: ui/pages/organiser.hpp
src/ui/canvas/canvas.cpp: ui/pages/pages.hpp
src/ui/canvas/field_editor.cpp: ui/app.hpp
src/ui/canvas/field_editor.cpp: ui/dialogs/dialogs.hpp
src/ui/canvas/field_editor.cpp: ui/signing/sign_dialog.hpp
src/ui/canvas/form_actions.cpp: ui/app.hpp
src/ui/canvas/gesture.cpp: ui/app.hpp
src/ui/canvas/gesture.cpp: ui/signing/requests.hpp
src/ui/canvas/gesture.cpp: ui/signing/sign_dialog.hpp
src/ui/canvas/gesture.cpp: ui/signing/state.hpp
src/ui/canvas/input.cpp: ui/app.hpp
src/ui/canvas/page.cpp: ui/app.hpp
src/ui/canvas/paragraph_editor.cpp: ui/app.hpp
src/ui/pages/tool.cpp: ui/jobs/split_job.hpp
src/ui/toolbar/redaction.cpp: ui/dialogs/dialogs.hpp
src/ui/widgets/widgets.hpp: ui/toolbar/toolbar.hpp
'

# Libraries of the window that only the UI may use.
ui_only='^#include <(imgui|GLFW|vulkan|GL)/|^#include <(imgui|imgui_impl_[a-z0-9_]+)\.h>'

status=0
declare -A below=() allowed=() known_entry=() edge_example=() deps=()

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
done <<< "$order"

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

# ---- the known includes -----------------------------------------------------------------
while IFS= read -r line; do
    [[ -z "$line" || "$line" == \#* ]] && continue
    known_entry[$line]=unused
done <<< "$known"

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

known_count=0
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
    if [ -n "${known_entry[$file: $target]+x}" ]; then
        known_entry[$file: $target]=used
        known_count=$((known_count + 1))
        continue
    fi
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

for entry in "${!known_entry[@]}"; do
    [ "${known_entry[$entry]}" = unused ] && echo "known include no longer there, take it off the list: $entry"
done

# ---- cycles between folders, from the includes themselves (known ones left out) ---------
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
    if [ $known_count -gt 0 ]; then
        echo "every include follows the folder rules, but for $known_count known ones being removed"
    else
        echo "every include follows the folder rules"
    fi
fi
exit $status
