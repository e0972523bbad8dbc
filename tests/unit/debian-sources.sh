#!/usr/bin/env bash
# The mirror the scripts fetch from is the machine's own: read from one-line and deb822 sources,
# comments, options and disabled stanzas left out.
# Usage: debian-sources.sh SCRIPT
set -euo pipefail
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/etc/apt/sources.list.d"
cat >"$root/etc/apt/sources.list" <<'LIST'
# the school's mirror
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.school.example/debian/ bookworm main
deb-src http://mirror.school.example/debian bookworm main   # sources too
LIST
cat >"$root/etc/apt/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
URIs: http://proxy.school.example:3142/debian
Suites: bookworm-updates bookworm-backports
Components: main

# Enabled: no below
Types: deb
URIs: http://old.example/debian
Suites: bookworm
Enabled: no

Types: deb
URIs: http://proxy.school.example:3142/debian-security/
Suites: bookworm-security
SOURCES
expected="http://mirror.school.example/debian bookworm
http://proxy.school.example:3142/debian bookworm-updates
http://proxy.school.example:3142/debian bookworm-backports
http://proxy.school.example:3142/debian-security bookworm-security"
actual=$("$1" "$root")
if [ "$actual" != "$expected" ]; then
    echo "FAIL: expected"; echo "$expected"; echo "got"; echo "$actual"
    echo "0 passed, 1 failed"; exit 1
fi
echo "PASS: one-line and deb822 sources"

# A system with only one kind (a fresh debootstrap root has sources.list and no .sources file;
# Debian 13 installs only debian.sources): each read alone.
only_list=$root/only-list only_sources=$root/only-sources
mkdir -p "$only_list/etc/apt/sources.list.d" "$only_sources/etc/apt/sources.list.d"
cp "$root/etc/apt/sources.list" "$only_list/etc/apt/"
cp "$root/etc/apt/sources.list.d/debian.sources" "$only_sources/etc/apt/sources.list.d/"
for name in only-list only-sources; do
    if [ "$name" = only-list ]; then folder=$only_list want=$(echo "$expected" | head -n 1)
    else folder=$only_sources want=$(echo "$expected" | tail -n 3); fi
    code=0
    actual=$("$1" "$folder" 2>&1) || code=$?
    if [ "$code" != 0 ] || [ "$actual" != "$want" ]; then
        echo "FAIL: $name (exit code $code): expected"; echo "$want"; echo "got"; echo "$actual"
        echo "1 passed, 1 failed"; exit 1
    fi
done
echo "PASS: sources.list alone, and .sources files alone"
echo "2 passed, 0 failed"
