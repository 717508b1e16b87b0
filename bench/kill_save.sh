#!/usr/bin/env bash
# Kills kalvero-batch at many points of a large save into an existing workbook
# and checks what a user would find afterwards: the output is either the old
# file or the complete new one, byte for byte, and nothing else is left in
# the folder (no temporary files, hidden or not).
#
#   bench/kill_save.sh [BUILD_DIR] [POINTS] [named]
#
# BUILD_DIR defaults to ./build, POINTS (kill moments per signal) to 40.
# Signals: KILL (nothing can clean up: the temporary file must have no name),
# INT, TERM, HUP (the handler removes a named temporary file).  Prints one
# line per signal and exits 1 when any run left litter or a damaged output.
#
# With "named" (root only) each run goes without /proc, in a mount namespace
# of its own, so the save falls back to a named temporary file: then the
# signal handler must remove it, and after KILL the next run does (the check
# for litter runs after the next run of the same point).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
points=${2:-40}
mode=${3:-unnamed}
wrap=()
if [[ $mode == named ]]; then
    wrap=(unshare -m --propagation private sh -c 'umount -l /proc && exec "$0" "$@"')
fi
batch=$build/tools/batch/kalvero-batch
[[ -x $batch ]] || { echo "no kalvero-batch in $build (build it first)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kalvero-kill-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"

# The input: 5000 numbers.  The output: an .xls whose first sheet is nearly
# full (60000 rows of four columns), so that the save takes a while.
cp "$here/tests/fixtures/column5000_xlwt.xls" "$work/in.xls"
/usr/bin/python3 - "$work/old.xls" <<'EOF'
import sys, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet("Данные")
for r in range(60000):
    sheet.write(r, 2, "text %d" % r)
    sheet.write(r, 3, r * 1.5)
    sheet.write(r, 4, "другой текст %d" % (r % 977))
    sheet.write(r, 5, r)
book.save(sys.argv[1])
EOF

run() {   # one run of the batch in $work/run, in the background; sets $pid
    (cd "$work/run" && exec "${wrap[@]}" "$batch" --city Омск --input ../in.xls --output out.xls \
        --column 1 --data "$here/Data" >/dev/null 2>&1) &
    pid=$!
}

sum() { sha256sum "$1" | cut -d' ' -f1; }
old=$(sum "$work/old.xls")

# One complete run: the new content to expect, and how long a run takes.
cp "$work/old.xls" "$work/run/out.xls"
start=$(date +%s%N)
run
wait "$pid"
total_ns=$(( $(date +%s%N) - start ))
new=$(sum "$work/run/out.xls")
cp "$work/run/out.xls" "$work/new.xls"
[[ $new != "$old" ]] || { echo "the complete run did not change the output" >&2; exit 2; }
# Saving writes the same bytes every time, so byte equality is the test; if a
# second run differs, fall back to reading the file.
cp "$work/old.xls" "$work/run/out.xls"
run
wait "$pid"
deterministic=1
[[ $(sum "$work/run/out.xls") == "$new" ]] || deterministic=0

printf 'one complete run: %d ms, output %d bytes, %d kill points per signal\n' \
    $((total_ns / 1000000)) "$(stat -c %s "$work/new.xls")" "$points"
printf '%-6s %6s %6s %6s %8s %8s %14s\n' signal runs old new litter damaged removed-later

status=0
for sig in KILL INT TERM HUP; do
    n_old=0 n_new=0 n_litter=0 n_bad=0 n_later=0
    for ((i = 0; i < points; i++)); do
        cp "$work/old.xls" "$work/run/out.xls"
        # Points spread over the whole run, a little beyond its usual end.
        delay_ns=$(( total_ns * (i + 1) / points * 11 / 10 ))
        run
        sleep "$(printf '%d.%09d' $((delay_ns / 1000000000)) $((delay_ns % 1000000000)))"
        kill -s "$sig" "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        got=$(sum "$work/run/out.xls")
        if [[ $got == "$old" ]]; then
            n_old=$((n_old + 1))
        elif [[ $got == "$new" ]]; then
            n_new=$((n_new + 1))
        elif [[ $deterministic == 0 ]] && /usr/bin/python3 -c "
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
sys.exit(0 if s.nrows == 60000 and s.cell_value(4999, 1) != '' else 1)" "$work/run/out.xls" 2>/dev/null; then
            n_new=$((n_new + 1))
        else
            n_bad=$((n_bad + 1))
            echo "  $sig at $((delay_ns / 1000000)) ms: the output is neither the old nor the new file" >&2
        fi
        if [[ $mode == named && $sig == KILL ]] && [[ -n $(cd "$work/run" && ls -A | grep -vx 'out.xls') ]]; then
            # Nothing survives KILL to clean up: the next save must.
            n_later=$((n_later + 1))
            run
            wait "$pid" || true
        fi
        litter=$(cd "$work/run" && ls -A | grep -vx 'out.xls' || true)
        if [[ -n $litter ]]; then
            n_litter=$((n_litter + 1))
            echo "  $sig at $((delay_ns / 1000000)) ms left: $litter" >&2
            (cd "$work/run" && ls -A | grep -vx 'out.xls' | xargs -r rm -f --)
        fi
    done
    printf '%-6s %6d %6d %6d %8d %8d %14d\n' "$sig" "$points" "$n_old" "$n_new" "$n_litter" "$n_bad" "$n_later"
    (( n_litter == 0 && n_bad == 0 )) || status=1
done
exit $status
