#!/usr/bin/env bash
# Includes run down the layers: no folder below the application shell includes it, and only
# the platform layer sees the SDL, FreeType, fontconfig and FFmpeg headers.
set -u
src=${1:-$(dirname "$0")/..}
cd "$src" || exit 2
status=0
below_app=(base platform config resource graphics text sound script save screens)
if hits=$(grep -rnE '#\s*include\s*"app/' "${below_app[@]}" --include='*.cpp' --include='*.h'); then
    echo "includes of the application shell below it:"
    echo "$hits"
    status=1
fi
engine=(base config resource graphics text sound script save screens app)
if hits=$(grep -rnE '#\s*include\s*[<"](SDL|ft2build|freetype/|fontconfig/|libav|libsw)' "${engine[@]}" \
              --include='*.cpp' --include='*.h'); then
    echo "system library headers outside the platform layer:"
    echo "$hits"
    status=1
fi
exit $status
