#!/bin/sh
# cmake_options_test.sh CHECKER REPO
# The checker on a tree with a misspelt option (it must fail and name it,
# and accept the defined ones), then on the project itself.
set -u
checker=$1
repo=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/tools" "$dir/docs" "$dir/sub"
printf 'option(X_GOOD "a" ON)\nadd_subdirectory(sub)\n' >"$dir/CMakeLists.txt"
printf 'set(X_CACHED 1 CACHE STRING "b")\nfind_program(X_FOUND some-tool)\n' >"$dir/sub/CMakeLists.txt"
printf '{"configurePresets": [{"name": "p", "cacheVariables": {\n  "X_GOOD": "ON",\n  "X_PRESET_TYPO": "ON"\n}}]}\n' \
  >"$dir/CMakePresets.json"
printf '#!/bin/sh\ncmake -S . -B b -DX_GOOD=ON \\\n  -DX_CACHED=2 -DX_FOUND=/bin/false -DCMAKE_BUILD_TYPE=Release -DX_TYPO=OFF\ncmake -DX_SCRIPT_VAR=1 -P s.cmake\n' \
  >"$dir/tools/build.sh"
printf '# Guide\n\n```sh\ncmake -S . -B build -DX_DOC_TYPO=ON -DBUILD_TESTING=OFF\n```\n' >"$dir/docs/guide.md"
printf '# Readme\n' >"$dir/README.md"
fail=0
if /bin/sh "$checker" "$dir" 2>"$dir/err"; then
  echo "cmake_options_test: the misspelt options were not found" >&2
  fail=1
fi
for want in 'tools/build.sh:3 passes -DX_TYPO' 'docs/guide.md:4 passes -DX_DOC_TYPO' 'CMakePresets.json:3 passes -DX_PRESET_TYPO'; do
  grep -qF "$want" "$dir/err" || { echo "cmake_options_test: not reported: $want" >&2; fail=1; }
done
for good in X_GOOD X_CACHED X_FOUND CMAKE_BUILD_TYPE BUILD_TESTING X_SCRIPT_VAR; do
  if grep -q -- "-D$good," "$dir/err"; then
    echo "cmake_options_test: $good reported, though it is defined" >&2
    fail=1
  fi
done
[ "$fail" -eq 0 ] || cat "$dir/err" >&2
/bin/sh "$checker" "$repo" || fail=1
exit $fail
