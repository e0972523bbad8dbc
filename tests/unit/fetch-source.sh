#!/usr/bin/env bash
# The script that fetches Debian's sources for the Windows and web builds, run as on a new machine:
# into a cache folder that does not exist yet, for one small package (hostname, essential on every Debian).
# It must make every folder it writes into, unpack the source, and find it there the second time.
# Usage: fetch-source.sh SCRIPT
set -euo pipefail
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cache=$scratch/new/cache
"$script" "$cache" hostname >"$scratch/out" 2>"$scratch/err" ||
    fail "into an empty cache: $(tail -n 5 "$scratch/err")"
folder=$(tail -n 1 "$scratch/out")
version=$(dpkg-query -W -f='${source:Version}' hostname)
[ -d "$folder" ] && [ "${folder#"$cache"/}" != "$folder" ] || fail "no folder inside the cache: '$folder'"
[ -f "$folder/debian/changelog" ] || fail "$folder holds no unpacked source"
head -n 1 "$folder/debian/changelog" | grep -qF "($version)" || fail "$folder is not version $version"
[ "$(cat "$folder/.complete")" = "$version" ] || fail "$folder is not marked complete"
# Only the unpacked folder is kept, not the download or the upstream tarball beside it.
leftovers=$(find "$(dirname "$folder")" -mindepth 1 -maxdepth 1 ! -path "$folder")
[ -z "$leftovers" ] || fail "left beside the source: $leftovers"

# The second time it is found at once, without the network: the lists are not fetched again.
rm -rf "$cache/apt/lists"
second=$("$script" "$cache" hostname 2>"$scratch/err" | tail -n 1) || fail "second time: $(cat "$scratch/err")"
[ "$second" = "$folder" ] || fail "second time: '$second', not '$folder'"
[ ! -e "$cache/apt/lists" ] || fail "the second time fetched the package lists again"
echo "PASS: fetched into a new cache as $folder, found there the second time"
