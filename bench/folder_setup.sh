# Sourced by the scripts that compare the probe with mutool over a folder of PDFs, with the
# script's own arguments: sets `folder` (the first), `probe` (in the build folder, the second
# or build/), `here` and a scratch folder `work` removed on exit; stops when something is missing.
here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:?usage: $0 FOLDER [build-dir]}
build=${2:-$here/build}
probe=$build/tests/probe
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }
for tool in mutool python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
