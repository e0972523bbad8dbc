#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators.
set -euo pipefail
packaging=$1
desktop-file-validate "$packaging/org.example.DigitSumLesson.desktop"
echo "PASS: desktop entry"
appstreamcli validate --no-net "$packaging/org.example.DigitSumLesson.metainfo.xml"
echo "PASS: metainfo"
echo "2 passed, 0 failed"
