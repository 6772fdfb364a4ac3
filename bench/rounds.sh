# Sourced by the comparison scripts: `rounds NAME OURS-CMD... --- PEER-NAME PEER-CMD...` runs
# both commands $runs times, alternating (ours, the peer, ours, ...), so that a change in the
# machine's load falls on both alike, and prints one line: the median wall time of each with
# the spread (lowest–highest), the median peak memory of each, and the ratios ours ÷ peer
# (below 1 is better). A function `before_each_run`, when defined, runs before every run.
# The last ratios are left in $time_ratio and $memory_ratio.
rounds() {
    local name=$1
    shift
    local ours=() peer=()
    while [ $# -gt 0 ] && [ "$1" != "---" ]; do
        ours+=("$1")
        shift
    done
    shift
    local peer_name=$1
    shift
    peer=("$@")
    local out
    out=$(mktemp)
    local our_times=() our_peaks=() peer_times=() peer_peaks=()
    for _ in $(seq "${runs:-5}"); do
        for side in ours peer; do
            if declare -F before_each_run >/dev/null; then before_each_run; fi
            local cmd
            if [ $side = ours ]; then cmd=("${ours[@]}"); else cmd=("${peer[@]}"); fi
            local start end
            start=$(date +%s%N)
            /usr/bin/time -f '%M' -o "$out" "${cmd[@]}" >/dev/null 2>&1 || true
            end=$(date +%s%N)
            local t m
            t=$(echo "scale=4; ($end - $start) / 1000000000" | bc)
            m=$(tail -1 "$out")
            if [ $side = ours ]; then
                our_times+=("$t")
                our_peaks+=("$m")
            else
                peer_times+=("$t")
                peer_peaks+=("$m")
            fi
        done
    done
    rm -f "$out"
    local summary
    summary=$(python3 - "${our_times[*]}" "${our_peaks[*]}" "${peer_times[*]}" "${peer_peaks[*]}" <<'PY'
import statistics, sys
ot, om, pt, pm = ([float(x) for x in a.split()] for a in sys.argv[1:5])
def med(v): return statistics.median(v)
tr = med(ot) / med(pt) if med(pt) > 0 else float("inf")
mr = med(om) / med(pm) if med(pm) > 0 else float("inf")
print(f"{med(ot):.3f} {min(ot):.3f} {max(ot):.3f} {med(om)/1024:.0f} "
      f"{med(pt):.3f} {min(pt):.3f} {max(pt):.3f} {med(pm)/1024:.0f} {tr:.2f} {mr:.2f}")
PY
)
    read -r ot olo ohi om pt plo phi pm time_ratio memory_ratio <<<"$summary"
    printf '%-34s ours %7.3f s (%.3f–%.3f) %5s MiB   %-9s %7.3f s (%.3f–%.3f) %5s MiB   time %s  memory %s\n' \
        "$name" "$ot" "$olo" "$ohi" "$om" "$peer_name" "$pt" "$plo" "$phi" "$pm" "$time_ratio" "$memory_ratio"
}

# `join_sample SAMPLE PAGES OUT`: the sample's pages repeated to PAGES pages, written by qpdf.
join_sample() {
    local sample=$1 count=$2 out=$3
    local total pages=() copies
    total=$(qpdf --show-npages "$sample")
    copies=$(((count + total - 1) / total))
    for _ in $(seq "$copies"); do pages+=("$sample" 1-z); done
    qpdf --empty --pages "${pages[@]}" -- "$out.joined"
    qpdf --empty --pages "$out.joined" "1-$count" -- "$out"
    rm -f "$out.joined"
}
