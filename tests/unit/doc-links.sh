#!/usr/bin/env bash
# Every relative link in README.md and docs/*.md leads to a file or folder of the repository.
# Usage: doc-links.sh REPOSITORY
set -euo pipefail
root=${1:?usage: doc-links.sh REPOSITORY}
bad=0
checked=0
for page in "$root"/README.md "$root"/docs/*.md; do
    [ -f "$page" ] || continue
    dir=$(dirname "$page")
    # Markdown's inline links and images: ](target) or ](target "title").
    while IFS= read -r target; do
        target=${target%% *}
        case $target in
        http://* | https://* | mailto:* | '#'*) continue ;;
        esac
        file=${target%%#*}
        checked=$((checked + 1))
        if [ ! -e "$dir/$file" ]; then
            echo "doc-links: ${page#"$root"/} links to $target, which does not exist" >&2
            bad=1
        fi
    done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//')
done
[ "$checked" -gt 0 ] || { echo "doc-links: no relative link found in $root" >&2; exit 1; }
[ "$bad" -eq 0 ] && echo "doc-links: $checked relative links, each to a file that is there"
exit "$bad"
