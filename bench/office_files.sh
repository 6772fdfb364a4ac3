# Sourced by the benchmark scripts: `office_file PAGES OUT [SEED]` puts at OUT a PDF that
# LibreOffice wrote from documents of text, tables and photos (bench/office_pages.py: every
# page a heading, paragraphs, a table and a photo of its own, so each page has its own
# content stream and picture), the kind of file people open, save and split. Files of other
# seeds share nothing, for a merge of distinct inputs. LibreOffice takes about half a minute
# a thousand pages and slows down on longer documents, so a file of more than 1,000 pages is
# joined by qpdf from 1,000-page LibreOffice files of consecutive seeds; every file is made
# once and kept in $BENCH_FILES (by default under $XDG_CACHE_HOME or ~/.cache), named by the
# generator's hash, its pages and its seed.
#
# Needs python3, qpdf and soffice (LibreOffice).

office_files_dir() {
    local base=${BENCH_FILES:-${XDG_CACHE_HOME:-$HOME/.cache}/pelagrin-bench}
    echo "$base/$(sha1sum "$(dirname "${BASH_SOURCE[0]}")/office_pages.py" | cut -c1-12)"
}

office_file() {  # pages out [seed]
    local pages=$1 out=$2 seed=${3:-1}
    local dir kept
    dir=$(office_files_dir)
    kept=$dir/office-$pages-$seed.pdf
    if [ ! -s "$kept" ]; then
        mkdir -p "$dir"
        local make
        make=$(mktemp -d)
        if [ "$pages" -gt 1000 ]; then
            local parts=() part
            for part in $(seq 0 $(((pages - 1) / 1000))); do
                office_file 1000 "$make/part-$part.pdf" $((seed * 100 + part)) || { rm -rf "$make"; return 1; }
                parts+=("$make/part-$part.pdf" 1-z)
            done
            qpdf --empty --pages "${parts[@]}" -- "$make/joined.pdf"
            qpdf --empty --pages "$make/joined.pdf" "1-$pages" -- "$make/office.pdf"
        else
            command -v soffice >/dev/null || { echo "missing: soffice (LibreOffice)" >&2; rm -rf "$make"; return 2; }
            python3 "$(dirname "${BASH_SOURCE[0]}")/office_pages.py" "$make/office.fodt" "$pages" "$seed"
            echo "making a $pages-page file with LibreOffice (kept in $dir)" >&2
            soffice -env:UserInstallation="file://$make/profile" --headless --convert-to pdf --outdir "$make" \
                "$make/office.fodt" >/dev/null 2>&1 || true
        fi
        [ -s "$make/office.pdf" ] || { echo "no $pages-page file was made" >&2; rm -rf "$make"; return 1; }
        mv "$make/office.pdf" "$kept"
        rm -rf "$make"
    fi
    cp "$kept" "$out"
}
