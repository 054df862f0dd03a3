#!/usr/bin/env bash
# zek-audit's pages in a real browser: the shared maps (and one more whose name is markup) are
# audited into pages, and headless chromium loads index.html and every map's page with no
# console message, finds the table, the sweep's plot and the picture, and every file they link;
# then it takes a screenshot of index.html and of one map's page.
#   check_pages.sh <work dir> <shared maps dir> <zek-audit>
# Exits 77 (skipped) when chromium is missing.
set -euo pipefail
work=$1 shared=$2 audit=$3
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
    echo "SKIPPED: chromium is missing (apt-get install chromium): the pages are not checked in a browser"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work/maps"
cp "$shared"/*.bsp "$work/maps/"
# A map named as markup: its name must come out as text everywhere.
hostile='<img src=x onerror=alert(1)>&amp;"'
cp "$shared/e2e_ledge.bsp" "$work/maps/$hostile.bsp"

fail() {
    echo "FAIL: $*"
    exit 1
}

status=0
"$audit" "$work/maps" --out "$work/out" --jobs 4 --grid 64 --sweep 100:600:100 >"$work/stdout" 2>"$work/stderr" || status=$?
# zek_overcrowd needs more entities than the engines hold: skipped.
[ "$status" -eq 1 ] || { cat "$work/stderr"; fail "exit status $status, expected 1"; }

chrome() {
    local profile
    profile=$(mktemp -d)
    local flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
                 --disable-sync "--user-data-dir=$profile")
    [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
    local status=0
    timeout 30 "$browser" "${flags[@]}" "$@" || status=$?
    rm -rf "$profile"
    return "$status"
}

pages=("$work/out/index.html" "$work/out/maps/"*.html)
[ "${#pages[@]}" -eq 7 ] || fail "${#pages[@]} pages, expected index.html and 6 maps' pages"
for page in "${pages[@]}"; do
    name=${page#"$work/out/"}
    status=0
    chrome --enable-logging=stderr --v=0 --dump-dom "file://$page" >"$work/dom.html" 2>"$work/browser.log" || status=$?
    # 124: still loading after 30 seconds, as a page that opens a dialog (a script's alert) stays.
    [ "$status" -eq 0 ] || fail "$name: chromium ended with status $status (124: timed out); its log in $work/browser.log"
    if grep ':CONSOLE' "$work/browser.log"; then fail "$name: console messages"; fi
    grep -q '<table>' "$work/dom.html" || fail "$name: no table"
    # No element came from a map's name; the browser has its text.
    if grep -q '<img src="x"' "$work/dom.html"; then fail "$name: a map's name became markup"; fi
    if [ "$name" = index.html ] || [ "$name" = "maps/$hostile.html" ]; then
        grep -qF '&lt;img src=x onerror=alert(1)&gt;&amp;amp;"' "$work/dom.html" || fail "$name: no escaped name"
    fi
    if [ "$name" != index.html ]; then
        grep -q '<svg[^>]*aria-label="lethal misses and needless blocks' "$work/dom.html" || fail "$name: no sweep plot"
        grep -q '<img src="[^"]*\.svg"' "$work/dom.html" || fail "$name: no picture"
    fi
    # Every file a page names is there.
    dir=$(dirname "$page")
    while IFS= read -r target; do
        decoded=$(printf '%b' "${target//%/\\x}")
        [ -f "$dir/$decoded" ] || fail "$name: links $target, which is missing"
    done < <(grep -o '\(href\|src\)="[^":]*"' "$page" | sed 's/^[a-z]*="//; s/"$//')
done
# The hostile map has its page, picture and config under its own name.
[ -f "$work/out/maps/$hostile.html" ] && [ -f "$work/out/maps/$hostile.cfg" ] || fail "no page or config for the hostile name"

chrome --hide-scrollbars --window-size=1100,560 "--screenshot=$work/index.png" "file://$work/out/index.html" >/dev/null 2>&1 ||
    fail "no screenshot of index.html"
chrome --hide-scrollbars --window-size=1100,1500 "--screenshot=$work/zek_arena.png" "file://$work/out/maps/zek_arena.html" \
    >/dev/null 2>&1 || fail "no screenshot of zek_arena's page"
for shot in index zek_arena; do
    [ "$(head -c 8 "$work/$shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$shot.png is not a PNG"
    [ "$(stat -c %s "$work/$shot.png")" -gt 20000 ] || fail "$shot.png is nearly empty"
done
echo "7 pages load in $("$browser" --version 2>/dev/null | head -1) with no console message; screenshots in $work"
