#!/bin/sh
# Builds the .zip of the Windows programs from the cross build in folder $1
# into folder $2: the four programs side by side with the README for Windows
# users (README.txt) and the LICENSE.
set -eu
build=$1
out=$(cd "$2" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/ti89sync" --strip >/dev/null
zip_file=$out/ti89sync-$version-win64.zip
rm -f "$zip_file"
(cd "$stage/ti89sync" && zip -q -X "$zip_file" kestrin.exe kestrin-update.exe plovane.exe \
  zembrik.exe README.txt LICENSE)
echo "$zip_file"
