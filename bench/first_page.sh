#!/usr/bin/env bash
# The viewer as a user sees it, against the desktop viewers Debian offers, in one run and one
# private Xvfb display, on files LibreOffice wrote from documents of text, tables and photos
# (bench/office_files.sh: every page with a content stream and a photo of its own, 1, 1,000
# and 10,000 pages), the first page overlaid with a marker:
#   1. start-up: from the command to the first page's pixels on screen, and to the window's
#      first pixels, on an idle machine and with every core kept busy (stress-ng, or a loop of
#      busy shells without it). Each round starts every viewer twice: once on a first start
#      (a cache folder of its own, empty: no shaders compiled before, as after installing the
#      program or updating the graphics driver) and once warm (its cache folder kept from a
#      start before the rounds). Rounds interleave the viewers; each cell is the median with
#      the spread, and its ratio to mupdf-gl's on the same kind of start;
#   2. paging: Page_Down through the 1,000 pages (999 keys, 100 ms apart; every page a
#      different one, so the working set is the whole file) in a window of one size for every
#      viewer (WINDOW_SIZE), with the CPU seconds the viewer used and its peak memory, in
#      interleaved rounds (PAGING_RUNS, else RUNS); this program also on a 3,000-page file
#      (PAGING_FILES, "" for none). mupdf-gl opens at the size that fits the page's height
#      to the screen and keeps it when the window is resized, while this program fits the
#      page's width to its window (1.7× the pixels to render); "mupdf-gl-same" is mupdf-gl
#      set, with its "z" keys, to the resolution that draws our page size (OUR_PAGE_WIDTH),
#      so both figures are printed: ÷ gl for mupdf-gl as it opens, and ÷ same for the same work;
#   3. opening: the highest memory and the CPU seconds of the first OPEN_SECONDS (10) seconds
#      after the start, the first page shown and nothing touched (OPEN_RUNS rounds, else RUNS);
#   4. idle (PARTS=idle, not run unless asked): the memory held with each file open and left
#      alone, once the first page is shown and the viewer's CPU time and resident size have
#      settled (IDLE_RUNS).
#   5. mapping (only when PARTS names it): how much of the viewer's own program file is
#      resident once the first page shows and at its highest while paging (MAPPING_KEYS keys,
#      MAPPING_RUNS rounds).
# Pin the run to a few cores (taskset) so that every viewer gets the same ones.
#
#   bench/first_page.sh [build-dir]
#   RUNS=7 PARTS="start paging open" LOADS="idle busy" VIEWERS="pelagrin-vulkan mupdf-gl" KEYS=999 bench/first_page.sh
#   BASELINE=/path/to/older/pelagrin-pdf VIEWERS="baseline-vulkan pelagrin-vulkan mupdf-gl" bench/first_page.sh
#   STARTS=cold bench/first_page.sh    (first starts only; STARTS=warm for warm ones only)
# (BASELINE: another build of the program, in the same rounds, to compare a change before and after.)
#
# bench/screen_watch.c reads the screen until the marker shows, so the time includes
# everything up to the pixels, not only what the program logs about itself. Peers that are
# missing are installed from Debian when the script runs as root (mupdf for mupdf-gl and
# mupdf-x11, zathura with zathura-pdf-poppler, evince, qpdfview); otherwise they are left out
# of the table.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
program=$build/pelagrin-pdf
runs=${RUNS:-7}
parts=${PARTS:-start paging open}
starts=${STARTS:-cold warm}
loads=${LOADS:-idle busy}
keys=${KEYS:-999}
all_viewers="pelagrin-vulkan pelagrin-opengl mupdf-x11 mupdf-gl mupdf-gl-same zathura qpdfview evince"
viewers=${VIEWERS:-$all_viewers}

[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 2; }

# What the script needs, and the peers, from Debian.
need_packages=()
for pair in Xvfb:xvfb xdotool:xdotool qpdf:qpdf xdpyinfo:x11-utils /usr/bin/time:time cc:gcc \
    dbus-run-session:dbus stress-ng:stress-ng; do
    command -v "${pair%%:*}" >/dev/null || need_packages+=("${pair#*:}")
done
[ -f /usr/include/X11/extensions/XShm.h ] || need_packages+=(libx11-dev libxext-dev)
[ -x /usr/lib/mupdf/mupdf-x11 ] || need_packages+=(mupdf)
command -v zathura >/dev/null && [ -n "$(ls /usr/lib/*/zathura/libpdf-poppler.so 2>/dev/null)" ] ||
    need_packages+=(zathura zathura-pdf-poppler)
command -v evince >/dev/null || need_packages+=(evince)
command -v qpdfview >/dev/null || need_packages+=(qpdfview)
if [ ${#need_packages[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing from Debian: ${need_packages[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need_packages[@]}" >/dev/null
fi
for tool in Xvfb xdotool qpdf xdpyinfo /usr/bin/time cc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
# The desktop viewers expect a session bus, as on a desktop; without one some wait for it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    exec dbus-run-session -- "$0" "$@" 2> >(grep --line-buffered -v -e "^dbus-daemon" -e "SpiRegistry" >&2)
fi

work=$(mktemp -d)
xvfb_pid=
timed_pid=
load_pids=()
stop_load() {
    for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    load_pids=()
}
# Every core busy: the load a user's build or a second program puts on the machine.
start_load() {
    if command -v stress-ng >/dev/null; then
        stress-ng --cpu "$(nproc)" --quiet &
        load_pids+=($!)
    else
        for _ in $(seq "$(nproc)"); do
            bash -c 'while :; do :; done' &
            load_pids+=($!)
        done
    fi
    sleep 1  # the load spread over the cores
}
cleanup() {
    stop_load
    [ -n "$timed_pid" ] && kill "$timed_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/screen_watch" "$here/bench/screen_watch.c" -lX11 -lXext
watch=$work/screen_watch

# The files, the marker laid over page 1 (drawn last, so it shows only once the whole page is
# drawn).
source "$here/bench/office_files.sh"
python3 - "$work/marker.pdf" <<EOF
import sys
sys.path.insert(0, "$here/bench")
from thousand_pages import write_pdf
write_pdf(sys.argv[1], ["1 0 1 rg 106 446 400 300 re f"])
EOF
make_file() {  # pages, output
    office_file "$1" "$work/plain.pdf"
    qpdf "$work/plain.pdf" --overlay "$work/marker.pdf" --to=1 -- "$2"
    rm -f "$work/plain.pdf"
}
make_file 1000 "$work/1000.pdf"
make_file 1 "$work/1.pdf"
[[ " $parts " == *" start "* || " $parts " == *" idle "* || " $parts " == *" open "* ]] && make_file 10000 "$work/10000.pdf"
[[ " $parts " == *" paging "* ]] && make_file 3000 "$work/3000.pdf"

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY=$display
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

# The command line of a viewer, or nothing when it is not installed.
viewer_command() {  # viewer
    case $1 in
        pelagrin-vulkan) echo "$program --renderer=directx" ;;
        pelagrin-opengl) echo "$program --renderer=opengl" ;;
        baseline-vulkan) [ -x "${BASELINE:-}" ] && echo "$BASELINE --renderer=directx" ;;
        mupdf-x11) [ -x /usr/lib/mupdf/mupdf-x11 ] && echo /usr/lib/mupdf/mupdf-x11 ;;
        mupdf-gl) command -v mupdf-gl ;;
        mupdf-gl-same) command -v mupdf-gl ;;  # told its zoom once its window is sized
        zathura) command -v zathura ;;
        qpdfview) command -v qpdfview ;;
        evince) command -v evince ;;
    esac
}

# The median and the spread of the times given, as "median (lowest–highest)".
summary() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {printf "%.3f (%.2f-%.2f)", a[int((NR+1)/2)], a[1], a[NR]}'; }

# The cache folder a viewer starts with: a new empty one for a first start, its own kept one
# for a warm start (the shader caches of the graphics driver live under it).
cache_for() {  # start viewer
    if [ "$1" = cold ]; then
        mktemp -d "$work/cold-XXXXXX"
    else
        mkdir -p "$work/warm-$2"
        echo "$work/warm-$2"
    fi
}

if [[ " $parts " == *" start "* ]]; then
    # The viewers that are here, in the order asked.
    present=()
    for viewer in $viewers; do
        if [ -n "$(viewer_command "$viewer" || true)" ]; then present+=("$viewer"); else echo "$viewer: not here"; fi
    done
    # Each warm cache is made by one start before the rounds.
    for viewer in "${present[@]}"; do
        # shellcheck disable=SC2046
        XDG_CACHE_HOME=$(cache_for warm "$viewer") "$watch" -t 30 -- $(viewer_command "$viewer") "$work/1.pdf" >/dev/null 2>&1 || true
    done
    for load in $loads; do
        [ "$load" = busy ] && start_load
        declare -A cell=() shown=()
        for file in 1 1000 10000; do
            declare -A times=() windows=()
            for _ in $(seq "$runs"); do
                # One round: each viewer once of each kind, so that a change of load falls on all.
                for viewer in "${present[@]}"; do
                    for start in $starts; do
                        cache=$(cache_for "$start" "$viewer")
                        # shellcheck disable=SC2046
                        if read -r t w < <(XDG_CACHE_HOME=$cache "$watch" -w -t 30 -- $(viewer_command "$viewer") \
                            "$work/$file.pdf" 2>/dev/null); then
                            times[$viewer,$start]+="$t "
                            windows[$viewer,$start]+="$w "
                        fi
                        [ "$start" = cold ] && rm -rf "$cache"
                    done
                done
            done
            for viewer in "${present[@]}"; do
                for start in $starts; do
                    key=$viewer,$start
                    # shellcheck disable=SC2086
                    if [ -n "${times[$key]:-}" ]; then
                        cell[$key,$file]=$(summary ${times[$key]})
                        shown[$key,$file]=$(summary ${windows[$key]})
                    else
                        cell[$key,$file]="-"
                        shown[$key,$file]="-"
                    fi
                done
            done
            unset times windows
        done
        for start in $starts; do
            echo
            echo "first page on screen, $start start, $load machine: seconds, median (spread) of $runs rounds," \
                "÷ mupdf-gl's $start start; then when the window first showed"
            printf '%-18s' viewer
            for file in 1 1000 10000; do printf ' %30s %12s' "$file pages" "window"; done
            echo
            for viewer in "${present[@]}"; do
                printf '%-18s' "$viewer"
                for file in 1 1000 10000; do
                    local_cell=${cell[$viewer,$start,$file]}
                    peer=${cell[mupdf-gl,$start,$file]:--}
                    ratio=""
                    if [ "$local_cell" != - ] && [ "$peer" != - ]; then
                        ratio=$(echo "${local_cell%% *} / ${peer%% *}" | bc -l | xargs printf '%.2f')
                    fi
                    window_cell=${shown[$viewer,$start,$file]}
                    printf ' %23s %6s %12s' "$local_cell" "$ratio" "${window_cell%% *}"
                done
                echo
            done
        done
        unset cell shown
        [ "$load" = busy ] && stop_load
    done
fi

# Pages through a file with Page_Down in a window of $window_size; prints "CPU-seconds peak-MiB",
# or a word for why there is no figure.
page_through() {  # viewer file
    local command_line place child win user system peak
    command_line=$(viewer_command "$1" || true)
    [ -n "$command_line" ] || { echo "not-here"; return; }
    # shellcheck disable=SC2086
    /usr/bin/time -f '%U %S %M' -o "$work/paging.time" $command_line "$work/$2.pdf" >/dev/null 2>&1 &
    timed_pid=$!
    if ! place=$("$watch" -t 30 -p); then
        place=
    else
        # Keys go to the window under the pointer: put it on the page. Without a window
        # manager the GTK viewers (zathura, evince) may ignore them: a CPU figure near zero
        # means the pages were never turned.
        read -r _ x y <<<"$place"
        xdotool mousemove "$x" "$y"
        win=$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')
        # Every viewer pages in a window of the same size: the software rasteriser's work per
        # frame is its pixels, and each viewer opens at a size of its own choosing.
        xdotool windowsize "$win" "${window_size%x*}" "${window_size#*x}" 2>/dev/null || true
        sleep 1  # the viewer drawn again at that size
        xdotool mousemove --window "$win" $((${window_size%x*} / 2)) $((${window_size#*x} / 2))
        xdotool windowfocus "$win" 2>/dev/null || true
        if [ "$1" = mupdf-gl-same ]; then
            # mupdf-gl's "[number] z": the zoom in dots per inch; the sample's pages are 595.276 pt wide.
            local dpi
            dpi=$(echo "${OUR_PAGE_WIDTH:-911} * 72 / 595.276" | bc -l | xargs printf '%.0f')
            # shellcheck disable=SC2046
            xdotool key --delay 50 $(echo "$dpi" | sed 's/./& /g') z
            sleep 1  # drawn at that size
        fi
        local names=()
        for _ in $(seq "$keys"); do names+=(Next); done
        xdotool key --delay 100 "${names[@]}"
        sleep 2  # the last pages drawn
    fi
    child=$(pgrep -P "$timed_pid" | head -1 || true)
    [ -n "$child" ] && kill "$child" 2>/dev/null
    wait "$timed_pid" 2>/dev/null || true
    timed_pid=
    if [ -z "$place" ]; then echo "no-page"; return; fi
    read -r user system peak < <(tail -1 "$work/paging.time")
    printf '%.1f %.0f\n' "$(echo "$user + $system" | bc -l)" "$(echo "$peak / 1024" | bc -l)"
}

if [[ " $parts " == *" paging "* ]]; then
    window_size=${WINDOW_SIZE:-1180x800}  # this program's own first size
    paging_runs=${PAGING_RUNS:-$runs}
    echo
    echo "paging with Page_Down, $keys keys 100 ms apart, every window $window_size;" \
        "median (spread) of $paging_runs rounds, and ÷ mupdf-gl"
    declare -A paged=()
    rows=()
    for viewer in $viewers; do rows+=("$viewer 1000"); done
    for pages in ${PAGING_FILES-3000}; do
        for viewer in $viewers; do [[ $viewer == pelagrin-* ]] && rows+=("$viewer $pages"); done
    done
    for round in $(seq "$paging_runs"); do
        # One round: each viewer once, so that a change of load falls on all of them.
        for row in "${rows[@]}"; do
            # shellcheck disable=SC2086
            result=$(page_through $row)
            echo "  round $round: $row: $result"
            [[ $result == *" "* ]] && paged[$row]+="$result;"
        done
    done
    median_of() {  # "cpu peak;..." field
        tr ';' '\n' <<<"$1" | awk -v f="$2" 'NF {print $f}' | sort -g |
            awk '{a[NR]=$1} END {if (NR) printf "%s %s %s", a[int((NR+1)/2)], a[1], a[NR]}'
    }
    # The ratio of a row's median to a peer's, or nothing when the peer has no figure.
    ratio_to() {  # value peer field
        [ -n "${paged[$2 1000]:-}" ] || return 0
        echo "$1 / $(median_of "${paged[$2 1000]}" "$3" | cut -d' ' -f1)" | bc -l | xargs printf '%.2f'
    }
    printf '%-18s %8s %22s %7s %7s %20s %7s %7s\n' viewer pages "CPU seconds" "÷ gl" "÷ same" \
        "peak MiB" "÷ gl" "÷ same"
    for row in "${rows[@]}"; do
        read -r viewer pages <<<"$row"
        if [ -z "${paged[$row]:-}" ]; then printf '%-18s %8s %22s\n' "$viewer" "$pages" "-"; continue; fi
        read -r cpu cpu_low cpu_high <<<"$(median_of "${paged[$row]}" 1)"
        read -r peak peak_low peak_high <<<"$(median_of "${paged[$row]}" 2)"
        printf '%-18s %8s %22s %7s %7s %20s %7s %7s\n' "$viewer" "$pages" "$cpu ($cpu_low-$cpu_high)" \
            "$(ratio_to "$cpu" mupdf-gl 1)" "$(ratio_to "$cpu" mupdf-gl-same 1)" \
            "$peak ($peak_low-$peak_high)" "$(ratio_to "$peak" mupdf-gl 2)" "$(ratio_to "$peak" mupdf-gl-same 2)"
    done
fi
# Runs `measure VIEWER FILE` for each file, round and viewer (each round every viewer once),
# saying each result, and keeps the figures in the associative array named first, under
# "viewer,file", each followed by `separator`.
measure_rounds() {  # array rounds separator measure
    local -n kept=$1
    local file round viewer result
    for file in 1 1000 10000; do
        for round in $(seq "$2"); do
            for viewer in $viewers; do
                result=$("$4" "$viewer" "$file")
                echo "  round $round: $viewer $file: $result"
                [[ $result =~ ^[0-9] ]] && kept[$viewer,$file]+="${result%+}$3"
            done
        done
    done
}

# Starts the viewer on the file and waits for its first page on screen, the viewer's process
# left in the caller's `pid`; says why not, with nothing left running, and fails when there is none.
start_until_page() {  # viewer file
    local command_line
    command_line=$(viewer_command "$1" || true)
    [ -n "$command_line" ] || { echo "not-here"; return 1; }
    # shellcheck disable=SC2086
    $command_line "$work/$2.pdf" >/dev/null 2>&1 &
    pid=$!
    timed_pid=$pid
    if ! "$watch" -t 30 >/dev/null; then
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; timed_pid=
        echo "no-page"; return 1
    fi
}

# What a viewer holds with a file open and left alone: resident memory once its first page is
# on screen and its CPU time has stopped rising (background work done), or at IDLE_LIMIT
# seconds if it never stops (the figure then ends in "+"). Prints "MiB" or a word for why not.
idle_memory() {  # viewer file
    local pid deadline last last_rss now_ticks quiet=0 rss settled=""
    start_until_page "$1" "$2" || return 0
    deadline=$((SECONDS + ${IDLE_LIMIT:-60}))
    last=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    last_rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    # Settled: two seconds in a row with at most one clock tick of CPU and the resident size
    # unchanged (a viewer may hand memory back a few seconds into its rest, at no CPU cost).
    while [ $SECONDS -lt $deadline ]; do
        sleep 1
        now_ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null) || break
        rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || break
        if [ $((now_ticks - last)) -le 1 ] && [ "$rss" = "$last_rss" ]; then quiet=$((quiet + 1)); else quiet=0; fi
        last=$now_ticks
        last_rss=$rss
        [ $quiet -ge 2 ] && { settled=1; break; }
    done
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    timed_pid=
    [ -n "$rss" ] || { echo "ended"; return; }
    printf '%.0f%s\n' "$(echo "$rss / 1024" | bc -l)" "$([ -n "$settled" ] || echo +)"
}

if [[ " $parts " == *" idle "* ]]; then
    idle_runs=${IDLE_RUNS:-3}
    echo
    echo "memory with the file open and idle (resident MiB once the first page is shown and the CPU" \
        "has settled); median (spread) of $idle_runs rounds, and ÷ mupdf-gl"
    declare -A held=()
    measure_rounds held "$idle_runs" " " idle_memory
    printf '%-18s' viewer
    for file in 1 1000 10000; do printf ' %22s' "$file pages"; done
    echo
    for viewer in $viewers; do
        printf '%-18s' "$viewer"
        for file in 1 1000 10000; do
            if [ -z "${held[$viewer,$file]:-}" ]; then printf ' %22s' -; continue; fi
            # shellcheck disable=SC2086
            read -r median low high < <(printf '%s\n' ${held[$viewer,$file]} | sort -g |
                awk '{a[NR]=$1} END {print a[int((NR+1)/2)], a[1], a[NR]}')
            ratio=""
            if [ -n "${held[mupdf-gl,$file]:-}" ]; then
                # shellcheck disable=SC2086
                peer=$(printf '%s\n' ${held[mupdf-gl,$file]} | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
                ratio=$(echo "$median / $peer" | bc -l | xargs printf '%.2f')
            fi
            printf ' %15s %6s' "$median ($low-$high)" "$ratio"
        done
        echo
    done
fi

# What a viewer costs in the first $open_seconds seconds after its start, its first page shown
# and nothing touched: "peak-MiB CPU-seconds", or a word for why there is no figure.
opening_cost() {  # viewer file
    local pid started ticks peak
    started=$(date +%s.%N)
    start_until_page "$1" "$2" || return 0
    sleep "$(echo "$started + $open_seconds - $(date +%s.%N)" | bc -l | awk '{print ($1 > 0 ? $1 : 0)}')"
    ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || true)
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    timed_pid=
    [ -n "$ticks" ] && [ -n "$peak" ] || { echo "ended"; return; }
    printf '%.0f %.2f\n' "$(echo "$peak / 1024" | bc -l)" "$(echo "$ticks / $(getconf CLK_TCK)" | bc -l)"
}

if [[ " $parts " == *" open "* ]]; then
    open_seconds=${OPEN_SECONDS:-10}
    open_runs=${OPEN_RUNS:-$runs}
    echo
    echo "the first $open_seconds s after the start, the first page shown and nothing touched: highest" \
        "memory (MiB) and CPU seconds; median (spread) of $open_runs rounds, and ÷ mupdf-gl"
    declare -A opened=()
    measure_rounds opened "$open_runs" ";" opening_cost
    open_median() {  # "peak cpu;..." field
        tr ';' '\n' <<<"$1" | awk -v f="$2" 'NF {print $f}' | sort -g |
            awk '{a[NR]=$1} END {if (NR) printf "%s %s %s", a[int((NR+1)/2)], a[1], a[NR]}'
    }
    printf '%-18s' viewer
    for file in 1 1000 10000; do printf ' %28s %28s' "$file pages: peak MiB" "CPU s"; done
    echo
    for viewer in $viewers; do
        printf '%-18s' "$viewer"
        for file in 1 1000 10000; do
            for field in 1 2; do
                if [ -z "${opened[$viewer,$file]:-}" ]; then printf ' %28s' -; continue; fi
                read -r median low high <<<"$(open_median "${opened[$viewer,$file]}" "$field")"
                ratio=""
                if [ -n "${opened[mupdf-gl,$file]:-}" ]; then
                    peer=$(open_median "${opened[mupdf-gl,$file]}" "$field" | cut -d' ' -f1)
                    ratio=$(echo "$median / $peer" | bc -l 2>/dev/null | xargs printf '%.2f' 2>/dev/null || true)
                fi
                printf ' %21s %6s' "$median ($low-$high)" "$ratio"
            done
        done
        echo
    done
fi

# The viewer's own file (its program, not the libraries it loads) as resident in its
# smaps: "all-KiB code-KiB", code being the executable mapping.
own_mapping() {  # pid
    local exe
    exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
    awk -v exe="$exe" '
        /^[0-9a-f]+-[0-9a-f]+ / { mine = ($6 == exe); code = ($2 ~ /x/); next }
        mine && $1 == "Rss:" { all += $2; if (code) text += $2 }
        END { printf "%d %d\n", all, text }' "/proc/$1/smaps"
}

# The program's own mapping, resident once the first page shows and at its highest while
# paging $mapping_keys keys: the kernel maps the cached file around every first touch of a
# page, so this is how far apart the code that viewing runs lies.
if [[ " $parts " == *" mapping "* ]]; then
    window_size=${WINDOW_SIZE:-1180x800}
    mapping_runs=${MAPPING_RUNS:-3}
    mapping_keys=${MAPPING_KEYS:-200}
    echo
    echo "the program's own mapping resident (MiB, all / code), 1,000 pages: at the first page" \
        "and the highest while paging $mapping_keys keys; median of $mapping_runs rounds"
    declare -A mapped=()
    for round in $(seq "$mapping_runs"); do
        for viewer in $viewers; do
            command_line=$(viewer_command "$viewer" || true)
            [ -n "$command_line" ] || continue
            # shellcheck disable=SC2086
            $command_line "$work/1000.pdf" >/dev/null 2>&1 &
            pid=$!
            if ! place=$("$watch" -t 30 -p); then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; continue; fi
            read -r first first_code < <(own_mapping "$pid")
            read -r _ x y <<<"$place"
            xdotool mousemove "$x" "$y"
            win=$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')
            xdotool windowsize "$win" "${window_size%x*}" "${window_size#*x}" 2>/dev/null || true
            xdotool mousemove --window "$win" $((${window_size%x*} / 2)) $((${window_size#*x} / 2))
            names=()
            for _ in $(seq "$mapping_keys"); do names+=(Next); done
            xdotool key --delay 100 "${names[@]}" &
            keys_pid=$!
            peak=$first peak_code=$first_code
            while kill -0 "$keys_pid" 2>/dev/null; do
                if read -r now now_code < <(own_mapping "$pid"); then
                    [ "$now" -gt "$peak" ] && peak=$now
                    [ "$now_code" -gt "$peak_code" ] && peak_code=$now_code
                fi
                sleep 0.2
            done
            wait "$keys_pid" || true
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null || true
            echo "  round $round: $viewer: first page $first KiB (code $first_code), paging $peak KiB (code $peak_code)"
            mapped[$viewer]+="$first $first_code $peak $peak_code;"
        done
    done
    # The median of one field of a viewer's rounds, in MiB.
    mapped_median() {  # viewer field
        tr ';' '\n' <<<"${mapped[$1]}" | awk -v f="$2" 'NF {print $f}' | sort -g |
            awk '{a[NR]=$1} END {if (NR) printf "%.1f", a[int((NR+1)/2)] / 1024}'
    }
    printf '%-18s %18s %8s %18s %8s\n' viewer "first page" "÷ gl" "paging peak" "÷ gl"
    for viewer in $viewers; do
        [ -n "${mapped[$viewer]:-}" ] || continue
        cells=()
        for f in 1 3; do
            value=$(mapped_median "$viewer" "$f")
            code=$(mapped_median "$viewer" $((f + 1)))
            ratio=
            if [ -n "${mapped[mupdf-gl]:-}" ]; then
                ratio=$(echo "$value / $(mapped_median mupdf-gl "$f")" | bc -l | xargs printf '%.2f')
            fi
            cells+=("$value / $code" "$ratio")
        done
        printf '%-18s %18s %8s %18s %8s\n' "$viewer" "${cells[@]}"
    done
fi

echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
