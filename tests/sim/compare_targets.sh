#!/usr/bin/env bash
# zek-sim built for native, Linux i386 and Windows (run under wine) must print the same report
# for every shipped scenario, byte for byte, and none of the runs may grow in memory once under
# way (the soak scenario runs 100,000 frames). The audits of zek_arena, zek_tower (with a sweep)
# and zek_crowd must agree too.
#   compare_targets.sh <project directory> <directory holding the preset builds>
set -euo pipefail
project=$1
builds=$2
native=$builds/native/zek-sim
i386=$builds/linux-i386/zek-sim
windows=$builds/windows-i686/zek-sim.exe
for program in "$native" "$i386" "$windows"; do
    if [ ! -x "$program" ] && [ ! -f "$program" ]; then
        echo "skipped: $program is not built (scripts/test builds every target first)"
        exit 77
    fi
done

cd "$project"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
# Runs zek-sim with the same arguments on each target (@TARGET@ in one becomes the target's name)
# and compares the reports with native's.
#   compare <name> <arguments...>
compare() {
    local name=$1
    shift
    local run target program
    for run in "native:$native" "i386:$i386" "windows:$windows"; do
        target=${run%%:*}
        program=${run#*:}
        launcher=()
        [ "$target" = windows ] && launcher=(env WINEDEBUG=-all wine)
        if ! "${launcher[@]}" "$program" "${@//@TARGET@/$target}" >"$out/$name.$target" 2>"$out/$name.$target.err"; then
            echo "$name: the $target run failed:"
            cat "$out/$name.$target.err"
            status=1
        fi
        grep -h "resident memory" "$out/$name.$target.err" | sed "s|^|$name: $target: |" || true
    done
    for target in i386 windows; do
        if cmp -s "$out/$name.native" "$out/$name.$target"; then
            echo "$name: $target report equals native ($(wc -l <"$out/$name.native") lines)"
        else
            echo "$name: $target report differs from native:"
            diff "$out/$name.native" "$out/$name.$target" | head -n 20 || true
            if diff <(grep -v '\] compiled: ' "$out/$name.native") <(grep -v '\] compiled: ' "$out/$name.$target") >/dev/null; then
                echo "(only the build stamps differ: build every target with one SOURCE_DATE_EPOCH, as scripts/test does)"
            fi
            status=1
        fi
    done
}

for scenario in scenarios/*.json; do
    compare "$(basename "$scenario" .json)" "$scenario" --check-memory
done
# The audits as the README shows them, and their pictures; zek_tower's with a sweep.
for map in zek_arena zek_tower; do
    sweep=()
    [ "$map" = zek_tower ] && sweep=(--sweep 100:400:25)
    compare "$map-audit" --audit "tests/data/maps/$map.bsp" "${sweep[@]}" --svg "$out/$map.@TARGET@.svg"
    for target in i386 windows; do
        if cmp -s "$out/$map.native.svg" "$out/$map.$target.svg"; then
            echo "$map-audit: $target drawing equals native"
        else
            echo "$map-audit: $target drawing differs from native"
            status=1
        fi
    done
done
# The audit on a map of hundreds of entities.
compare zek_crowd-audit --audit tests/data/maps/zek_crowd.bsp
exit $status
