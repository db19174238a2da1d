#!/usr/bin/env bash
# The layering check itself: on a copy of the folder table it must pass a downward include and
# fail an upward one and one between two folders beside each other.
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=${1:-$here/..}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/CMakeLists.txt" "$work/"
mkdir -p "$work/graphics" "$work/text" "$work/sound"
echo '#include "graphics/Screen.h"' >"$work/text/Down.cpp"
bash "$here/layering.sh" "$work" >/dev/null || { echo "a downward include was refused"; exit 1; }
for upward in 'graphics/Up.cpp:text/X.h' 'sound/Beside.h:text/X.h'; do
    file=${upward%%:*}
    echo "#include \"${upward#*:}\"" >"$work/$file"
    bash "$here/layering.sh" "$work" >/dev/null && { echo "not seen: $file including ${upward#*:}"; exit 1; }
    rm "$work/$file"
done
exit 0
