#!/usr/bin/env bash
# Runs scripts/screenshot against the built programs and checks that the picture shows the
# window with a filled grid, not a blank or empty one.
#   screenshot_test.sh <source-root> <build-dir>
set -euo pipefail
root=$1
build=$2
picture=$(mktemp --suffix=.png)
trap 'rm -f "$picture"' EXIT
"$root/scripts/screenshot" "$picture" "$build"

read -r width height colours < <(identify -format '%w %h %k\n' "$picture")
echo "picture: ${width}x${height}, $colours colours"
[ "$width" -ge 900 ] && [ "$height" -ge 650 ] || { echo "FAIL: unexpected size"; exit 1; }
[ "$colours" -ge 200 ] || { echo "FAIL: too few colours for a drawn window"; exit 1; }
# The results area: rows of text in two alternating colours, not one plain background.
grid=$(convert "$picture" -crop 400x300+20+310 +repage -format '%k' info:)
echo "grid area: $grid colours"
[ "$grid" -ge 50 ] || { echo "FAIL: the grid shows no rows"; exit 1; }
