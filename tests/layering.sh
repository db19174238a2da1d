#!/usr/bin/env bash
# Includes run down the layers: a folder's files include only its own headers and those of the
# folders it is built on, directly or through others (the tb_library lines of the top
# CMakeLists.txt, which also link them), and only the platform layer sees the SDL, FreeType,
# fontconfig and FFmpeg headers.
set -u
src=${1:-$(dirname "$0")/..}
cd "$src" || exit 2
status=0

# folder -> the folders it is built on, as CMakeLists.txt declares them
declare -A uses=()
while read -r folder deps; do
    uses[$folder]=$deps
done < <(sed -nE 's/^tb_library\(([a-z]+)\s*([^)]*)\).*/\1 \2/p' CMakeLists.txt)
if [ ${#uses[@]} -lt 2 ]; then
    echo "no tb_library lines found in CMakeLists.txt"
    exit 2
fi

# every folder a folder may reach
below() {
    local -A seen=()
    local todo=(${uses[$1]})
    while [ ${#todo[@]} -gt 0 ]; do
        local f=${todo[0]}
        todo=("${todo[@]:1}")
        [ -n "${seen[$f]:-}" ] && continue
        seen[$f]=1
        todo+=(${uses[$f]:-})
    done
    echo "${!seen[@]}"
}

for folder in "${!uses[@]}"; do
    [ -d "$folder" ] || continue
    allowed=" $folder $(below "$folder") "
    while IFS= read -r hit; do
        target=$(sed -nE 's/.*#\s*include\s*"([a-z]+)\/.*/\1/p' <<<"$hit")
        [ -z "$target" ] || [ -z "${uses[$target]+x}" ] && continue   # not an engine folder
        if [[ "$allowed" != *" $target "* ]]; then
            echo "$folder/ is not built on $target/: $hit"
            status=1
        fi
    done < <(grep -rnsE '#\s*include\s*"[a-z]+/' "$folder" --include='*.cpp' --include='*.h')
done

engine=("${!uses[@]}")
engine=("${engine[@]/platform/}")
if hits=$(grep -rnsE '#\s*include\s*[<"](SDL|ft2build|freetype/|fontconfig/|libav|libsw)' ${engine[@]} \
              --include='*.cpp' --include='*.h'); then
    echo "system library headers outside the platform layer:"
    echo "$hits"
    status=1
fi
exit $status
