#!/usr/bin/env bash
# The real program's answers to its command line, with no display at all (a container, a remote
# shell) and on Qt's offscreen platform: --help and --version answer, a wrong argument is refused
# with the usage, a missing display is said plainly, and Qt is never left to abort.
# Usage: command-line.sh PROGRAM VERSION
set -uo pipefail
program=$1 version=$2
failures=0
out=$(mktemp) err=$(mktemp) folder=$(mktemp -d)
trap 'rm -rf "$out" "$err" "$folder"' EXIT
# Password files: the user's own (600), and one the group may read.
printf 'hush-secret\n' >"$folder/own" && chmod 600 "$folder/own"
printf 'hush-secret\n' >"$folder/loose" && chmod 640 "$folder/loose"
via=--share-via=wss://teacher@127.0.0.1:9/

# expect WHERE STATUS STREAM TEXT ARGUMENT...: WHERE is "none" (no display) or "offscreen".
expect() {
    local where=$1 status=$2 stream=$3 text=$4
    shift 4
    local environment=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    [ "$where" = offscreen ] && environment+=(QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=qt.qpa.*=false)
    timeout 20 "${environment[@]}" "$program" "$@" >"$out" 2>"$err"
    local got=$?
    local file=$out
    [ "$stream" = stderr ] && file=$err
    if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" "$file"; then
        echo "FAIL ($where) $program $*: exit $got (want $status), $stream lacks \"$text\""
        sed 's/^/  stdout: /' "$out" | head -5
        sed 's/^/  stderr: /' "$err" | head -5
        failures=$((failures + 1))
    fi
}

for where in none offscreen; do
    expect "$where" 0 stdout "Usage: digit-sum-lesson [--share[=PORT]]" --help
    expect "$where" 0 stdout "--share=PORT" -h
    expect "$where" 0 stdout "digit-sum-lesson $version" --version
    expect "$where" 2 stderr "unknown argument: --bogus" --bogus
    expect "$where" 2 stderr "Usage: digit-sum-lesson" --bogus
    expect "$where" 2 stderr "not a port: 0" --share=0
    expect "$where" 0 stdout "--share-via=wss://USER@HOST[:PORT][/PATH]" --help
    expect "$where" 0 stdout "--password-file=PATH" --help
    expect "$where" 2 stderr "no user name in wss://host" --share-via=wss://host
    expect "$where" 2 stderr "readable by you alone" "$via" "--password-file=$folder/loose"
    expect "$where" 2 stderr "cannot read the password file" "$via" "--password-file=$folder/none"
    expect "$where" 2 stderr "cannot read the CA file" "$via" "--ca-file=$folder/none"
    expect "$where" 2 stderr "go with --share-via" "--password-file=$folder/own"
done
# The password is never said, whatever else is wrong.
for arguments in "$via --password-file=$folder/own --bogus" "--password-file=$folder/own"; do
    # shellcheck disable=SC2086
    timeout 20 env -u DISPLAY "$program" $arguments >"$out" 2>"$err"
    if grep -q hush-secret "$out" "$err"; then
        echo "FAIL: $program $arguments printed the password"
        failures=$((failures + 1))
    fi
done
# Qt's own options are Qt's: they are no wrong argument.
expect offscreen 0 stdout "Usage: digit-sum-lesson" -platform offscreen --help
# No display: said in words, with a status that is no crash.
expect none 1 stderr "no display to open the lesson on" 
expect none 1 stderr "no display to open the lesson on" --share

[ "$failures" -eq 0 ] && echo "PASS: the command line is answered with and without a display"
exit $((failures > 0))
