# Sourced by the comparison scripts: `best CMD...` prints the best wall time of CMD over
# $runs runs, in seconds; a function `before_each_run`, when defined, runs before each.
best() {
    local best_time=""
    for _ in $(seq "$runs"); do
        if declare -F before_each_run >/dev/null; then before_each_run; fi
        local start end t
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc)
        if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc)" = 1 ]; then best_time=$t; fi
    done
    echo "$best_time"
}
