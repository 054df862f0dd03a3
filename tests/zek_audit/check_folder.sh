#!/usr/bin/env bash
# zek-audit on a maps folder with one damaged map among good ones: the damaged one is reported
# with its one line and skipped, the others are audited (each in a child process, in parallel),
# and the pages and configs are written for them; the exit status says a map was skipped.
#   check_folder.sh <work dir> <shared maps dir> <damaged map> <zek-audit command...>
set -euo pipefail
work=$1 shared=$2 damaged=$3
shift 3
rm -rf "$work"
mkdir -p "$work/maps"
cp "$shared/e2e_ledge.bsp" "$shared/e2e_room.bsp" "$shared/zek_arena.bsp" "$work/maps/"
cp "$damaged" "$work/maps/damaged.bsp"
# Upper case as Windows folders often hold them.
mv "$work/maps/e2e_room.bsp" "$work/maps/e2e_room.BSP"

fail() {
    echo "FAIL: $*"
    echo "--- output"; cat "$work/stdout" || true
    echo "--- errors"; cat "$work/stderr" || true
    exit 1
}

status=0
"$@" "$work/maps" --out "$work/out" --jobs 3 --grid 64 --sweep 100:600:100 >"$work/stdout" 2>"$work/stderr" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, expected 1 (a map skipped)"
grep -Eq '^zek-audit: [0-9] of 4: damaged skipped: .*damaged\.bsp: node 0 has child node 99, but the map has 12 nodes$' \
    "$work/stderr" || fail "no line for the damaged map"
grep -q '^zek-audit: 3 of 4 maps audited in [0-9]*:[0-9][0-9], 1 skipped$' "$work/stderr" || fail "no tally"
for map in e2e_ledge e2e_room zek_arena; do
    grep -q "^$map: [0-9]* spawn points\?, [0-9]* places; .* at zek_min_distance 392; recommended zek_min_distance [0-9]*, zek_blast 100: " \
        "$work/stdout" || fail "no line for $map"
    for file in "$map.html" "$map.svg" "$map.cfg"; do
        [ -s "$work/out/maps/$file" ] || fail "no $file"
    done
    grep -q "href=\"maps/$map.html\"" "$work/out/index.html" || fail "index.html does not link $map"
    # The config: one comment line saying where it came from, then only zek_ settings.
    config=$work/out/maps/$map.cfg
    head -1 "$config" | grep -q "^// recommended for $map by zek-audit [0-9.]* (sweep of zek_min_distance 100 to 600 by 100), with the plugin's defaults$" ||
        fail "$map.cfg: $(head -1 "$config")"
    [ "$(tail -n +2 "$config" | grep -cv '^zek_[a-z_]* [0-9.]*$')" -eq 0 ] || fail "$map.cfg holds more than settings"
    tail -n +2 "$config" | grep -q '^zek_min_distance [0-9]*$' || fail "$map.cfg: no zek_min_distance"
    tail -n +2 "$config" | grep -q '^zek_blast 100$' || fail "$map.cfg: no zek_blast"
done
[ ! -e "$work/out/maps/damaged.cfg" ] && [ ! -e "$work/out/maps/damaged.html" ] || fail "pages for the damaged map"
grep -q 'skipped: .*node 0 has child node 99' "$work/out/index.html" || fail "index.html does not tell of the damaged map"
# The same recommendation as the map audited on its own, and its report whole.
status=0
"$@" "$work/maps/zek_arena.bsp" --grid 64 --sweep 100:600:100 --out "$work/alone" >"$work/stdout" 2>"$work/stderr" ||
    status=$?
[ "$status" -eq 0 ] || fail "zek_arena alone: exit status $status"
head -1 "$work/stdout" | grep -q '^ZEK audit of zek_arena.bsp$' || fail "zek_arena alone: no report"
cmp -s "$work/alone/maps/zek_arena.cfg" "$work/out/maps/zek_arena.cfg" || fail "zek_arena alone recommends otherwise"
echo "zek-audit audited 3 maps of 4 and skipped the damaged one"
