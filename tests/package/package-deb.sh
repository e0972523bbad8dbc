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

# The follower page for a school's web server or the broker's HTTP listener: every file the
# program serves, byte for byte, and nothing else.
page_source=$(cd "$(dirname "$0")/../../share/page" && pwd)
page_installed=$work/root/usr/share/digit-sum-lesson/follower
[ -d "$page_installed" ] || fail "no follower page in /usr/share/digit-sum-lesson/follower"
expected=$(cd "$page_source" && find . -type f ! -name '*.qrc' | sort)
installed=$(cd "$page_installed" && find . -type f | sort)
[ "$expected" = "$installed" ] || fail "the follower page's files: $(echo $installed), not $(echo $expected)"
for file in $expected; do
    cmp -s "$page_source/$file" "$page_installed/$file" || fail "the installed $file differs from the page's"
done
echo "PASS: the follower page's $(echo "$expected" | grep -c .) files in /usr/share/digit-sum-lesson/follower"

# The classroom share: a module of its own beside the program's library folder, loaded only when
# the teacher shares; the program itself links none of the network libraries.
modules=$(cd "$work/root" && find usr/lib -name 'digit-sum-lesson-share.*')
[ "$(echo "$modules" | grep -c .)" = 1 ] || fail "not one share module in the package: '$modules'"
case $modules in
usr/lib/*/digit-sum-lesson/digit-sum-lesson-share.so) ;;
*) fail "the share module is at $modules" ;;
esac
[ "$(stat -c %a "$work/root/$modules")" = 644 ] || fail "the share module's mode is $(stat -c %a "$work/root/$modules")"
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
share_libraries='libQt6Network|libQt6WebSockets|libQt6HttpServer|libqrcodegencpp'
needed "$work/root/usr/bin/digit-sum-lesson" | grep -E "$share_libraries" &&
    fail "the program itself links the share's libraries"
[ "$(needed "$work/root/$modules" | grep -cE "$share_libraries")" = 4 ] ||
    fail "the share module does not link all four of $share_libraries: $(needed "$work/root/$modules" | tr '\n' ' ')"
# The installed program finds the installed module: --share in a network namespace of its own
# (nothing but an unconfigured loopback), with no display needed.
if unshare --net true 2>/dev/null || unshare --user --map-root-user --net true 2>/dev/null; then
    net=(unshare --net --)
    [ "$(id -u)" = 0 ] || net=(unshare --user --map-root-user --net --)
    QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config "${net[@]}" \
        "$work/root/usr/bin/digit-sum-lesson" --share >"$work/share.log" 2>&1 &
    program=$!
    found=""
    for _ in $(seq 100); do
        grep -q "$work/root/$modules" "/proc/$program/maps" 2>/dev/null && { found=1; break; }
        kill -0 "$program" 2>/dev/null || break
        sleep 0.05
    done
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    [ -n "$found" ] || { cat "$work/share.log"; fail "the installed program did not load the installed module"; }
    echo "PASS: the share module at /$modules, loaded by the installed program on --share; the program links none of its libraries"
else
    echo "PASS: the share module at /$modules; the program links none of its libraries (no network namespace here to start it in)"
fi

depends=$(dpkg-deb -f "$deb" Depends)
# Debian 13 renamed the Qt libraries for its 64-bit time_t (libqt6core6t64 and so on).
# The share module's libraries too, which dpkg-shlibdeps finds in the module.
for library in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins fonts-liberation2 libqt6network6 \
               libqt6websockets6 libqt6httpserver6 libqrcodegencpp1; do
    grep -Eq "(^|[ ,])$library(t64)?( |,|$)" <<<"$depends" || fail "Depends does not name $library: $depends"
done
echo "PASS: Depends: $depends"

# Debian policy, as lintian checks it: no error and no warning.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
echo "PASS: lintian: $(grep -c . "$work/lintian.log" || true) notes, no error or warning"
echo "5 passed, 0 failed"
