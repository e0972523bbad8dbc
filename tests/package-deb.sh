#!/usr/bin/env bash
# Builds the .deb from a configured and built tree, unpacks it, and checks that everything is
# where a desktop expects it and that its dependencies name the Qt libraries.
# Usage: package-deb.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack did not build the package"; }
deb=$(ls "$work"/out/digit-sum-lesson_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no digit-sum-lesson_*.deb was made"
echo "PASS: built $(basename "$deb")"

dpkg-deb -x "$deb" "$work/root"
for path in usr/bin/digit-sum-lesson \
            usr/share/applications/org.example.DigitSumLesson.desktop \
            usr/share/metainfo/org.example.DigitSumLesson.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/digit-sum-lesson.svg \
            usr/share/icons/hicolor/48x48/apps/digit-sum-lesson.png; do
    [ -s "$work/root/$path" ] || fail "$path is missing from the package"
done
[ -x "$work/root/usr/bin/digit-sum-lesson" ] || fail "the program is not executable"
file "$work/root/usr/share/icons/hicolor/48x48/apps/digit-sum-lesson.png" | grep -q '48 x 48' ||
    fail "the PNG icon is not 48 x 48"
echo "PASS: program, desktop entry, metainfo and icons in place"

depends=$(dpkg-deb -f "$deb" Depends)
# Debian 13 renamed the Qt libraries for its 64-bit time_t (libqt6core6t64 and so on).
for library in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins fonts-liberation2; do
    grep -Eq "(^|[ ,])$library(t64)?( |,|$)" <<<"$depends" || fail "Depends does not name $library: $depends"
done
echo "PASS: Depends: $depends"

# Debian policy, as lintian checks it: no error and no warning.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
echo "PASS: lintian: $(grep -c . "$work/lintian.log" || true) notes, no error or warning"
echo "4 passed, 0 failed"
