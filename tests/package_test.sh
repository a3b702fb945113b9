#!/bin/sh
# Checks what users get: the .deb in folder $2 (its files, its control data,
# lintian, and its programs run from where it was unpacked), the .zip when
# there is one (its files, and kestrin-update.exe run under wine from where
# it was unpacked), "make install" into a DESTDIR, and a build without
# GoogleTest. $1 is the build folder of the Linux programs. Exits non-zero
# when anything differs.
set -eu
build=$1
packages=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}

# same NAME EXPECTED-FILE ACTUAL-FILE: whole files compared.
same() {
  if ! cmp -s "$2" "$3"; then
    fail "$1"
    diff -u "$2" "$3" >&2 || true
  fi
}

stripped() {
  for program in "$@"; do
    if readelf -S "$program" | grep -q -e '\.symtab' -e '\.debug_'; then
      fail "$program is not stripped"
    fi
  done
}

# A working folder with one new text: kestrin-update converts it. $1 says
# what runs, $2 is the text's path as its line shows it (notes/todo.txt, on
# Windows notes\todo.txt), and the rest runs kestrin-update there.
check_update_run() {
  what=$1
  shown=$2
  shift 2
  rm -rf "$work/folder"
  mkdir -p "$work/folder/notes"
  printf 'milk\n' > "$work/folder/notes/todo.txt"
  (cd "$work/folder" && "$@" > "$work/out" 2> "$work/err") || fail "$what: status $?"
  [ -s "$work/folder/notes.todo.89t" ] || fail "$what: notes.todo.89t not written"
  [ -s "$work/folder/kestrin-update.rec" ] || fail "$what: no record written"
  tr -d '\r' < "$work/out" > "$work/out.lf"
  printf 'Gurdo: %s\n1 .txt files had changed, and have now had their .89t files rebuilt. (You'"'"'re going to send the changed .89t files to your TI-89 now, so it'"'"'s up to date, right?)\n' "$shown" > "$work/expected"
  same "$what: standard output" "$work/expected" "$work/out.lf"
  : > "$work/expected"
  same "$what: standard error" "$work/expected" "$work/err"
}

# ---- The Debian package ------------------------------------------------------
deb=$packages/ti89sync_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  fail "no $deb"
else
  dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' > "$work/deb-list"
  cat > "$work/expected" <<'LIST'
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/kestrin
-rwxr-xr-x root/root ./usr/bin/kestrin-update
-rwxr-xr-x root/root ./usr/bin/plovane
-rwxr-xr-x root/root ./usr/bin/zembrik
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/ti89sync/
-rw-r--r-- root/root ./usr/share/doc/ti89sync/README.md
-rw-r--r-- root/root ./usr/share/doc/ti89sync/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/ti89sync/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/kestrin-update.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/kestrin.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/plovane.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/zembrik.1.gz
LIST
  same "the files of the .deb" "$work/expected" "$work/deb-list"

  for field in Package:ti89sync Version:$version Section:utils; do
    value=$(dpkg-deb -f "$deb" "${field%%:*}")
    [ "$value" = "${field#*:}" ] || fail ".deb field ${field%%:*} is '$value'"
  done

  if ! lintian --fail-on error "$deb" > "$work/lintian" 2>&1; then
    fail "lintian reports errors"
    cat "$work/lintian" >&2
  fi

  root=$work/deb
  dpkg-deb -x "$deb" "$root"
  doc=$root/usr/share/doc/ti89sync
  same "README in the .deb" "$source_dir/README.md" "$doc/README.md"
  gzip -dc "$doc/changelog.gz" > "$work/changelog"
  same "changelog in the .deb" "$source_dir/packaging/changelog" "$work/changelog"
  # The copyright file ends with the licence, each line indented.
  sed -e 's/^$/./' -e 's/^/ /' "$source_dir/LICENSE" > "$work/expected"
  tail -n "$(wc -l < "$source_dir/LICENSE")" "$doc/copyright" > "$work/licence"
  same "licence in the copyright file" "$work/expected" "$work/licence"
  grep -q '^Copyright: 2026 the ti89sync authors$' "$doc/copyright" ||
    fail "copyright file without its holder"
  for program in zembrik plovane kestrin kestrin-update; do
    gzip -dc "$root/usr/share/man/man1/$program.1.gz" > "$work/page"
    same "manual page of $program in the .deb" "$source_dir/man/$program.1" "$work/page"
    warnings=$(MANWIDTH=80 man --warnings -l "$work/page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $program.1: $warnings"
    printf '%s %s\n' "$program" "$version" > "$work/expected"
    "$root/usr/bin/$program" --version > "$work/out"
    same "$program --version from the .deb" "$work/expected" "$work/out"
  done
  stripped "$root"/usr/bin/*
  check_update_run "kestrin-update from the unpacked .deb" notes/todo.txt \
    "$root/usr/bin/kestrin-update"
fi

# ---- The Windows .zip ---------------------------------------------------------
zip=$packages/ti89sync-$version-win64.zip
if [ ! -f "$zip" ]; then
  echo "No $zip (no MinGW-w64 cross compiler): the .zip is not checked."
else
  unzip -Z1 "$zip" | LC_ALL=C sort > "$work/zip-list"
  printf '%s\n' LICENSE README.md kestrin-update.exe kestrin.exe plovane.exe zembrik.exe \
    > "$work/expected"
  same "the files of the .zip" "$work/expected" "$work/zip-list"
  mkdir "$work/zip"
  unzip -q "$zip" -d "$work/zip"
  same "README in the .zip" "$source_dir/README.md" "$work/zip/README.md"
  same "LICENSE in the .zip" "$source_dir/LICENSE" "$work/zip/LICENSE"
  # A headless wine with a prefix of its own, as the Windows tests use; its
  # first start makes the prefix and may talk about it.
  env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$work/wine" WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= wine cmd /c exit > /dev/null 2>&1 || fail "wine does not start"
  check_update_run "kestrin-update.exe from the unpacked .zip under wine" 'notes\todo.txt' \
    env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$work/wine" WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= wine "$work/zip/kestrin-update.exe"
fi

# ---- make install into a DESTDIR ---------------------------------------------
make -C "$source_dir" --no-print-directory install BUILD="$build" DESTDIR="$work/dest" \
  PREFIX=/opt/ti89 > /dev/null
(cd "$work/dest" && find . | LC_ALL=C sort) > "$work/install-list"
cat > "$work/expected" <<'LIST'
.
./opt
./opt/ti89
./opt/ti89/bin
./opt/ti89/bin/kestrin
./opt/ti89/bin/kestrin-update
./opt/ti89/bin/plovane
./opt/ti89/bin/zembrik
./opt/ti89/share
./opt/ti89/share/doc
./opt/ti89/share/doc/ti89sync
./opt/ti89/share/doc/ti89sync/LICENSE
./opt/ti89/share/doc/ti89sync/README.md
./opt/ti89/share/man
./opt/ti89/share/man/man1
./opt/ti89/share/man/man1/kestrin-update.1
./opt/ti89/share/man/man1/kestrin.1
./opt/ti89/share/man/man1/plovane.1
./opt/ti89/share/man/man1/zembrik.1
LIST
same "the files that make install writes" "$work/expected" "$work/install-list"
stripped "$work/dest/opt/ti89/bin"/*
same "LICENSE installed" "$source_dir/LICENSE" "$work/dest/opt/ti89/share/doc/ti89sync/LICENSE"
check_update_run "installed kestrin-update" notes/todo.txt "$work/dest/opt/ti89/bin/kestrin-update"

# ---- A build without GoogleTest -----------------------------------------------
# The programs are built, cmake says in one line that the tests are off, and
# "make test" stops with a line that names the package.
no_gtest=$work/build-no-gtest
cmake -S "$source_dir" -B "$no_gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  > /dev/null 2> "$work/cmake-err" || fail "cmake without GoogleTest: status $?"
printf 'GoogleTest not found: the tests are off (Debian: apt-get install libgtest-dev).\n' \
  > "$work/expected"
same "what cmake says without GoogleTest" "$work/expected" "$work/cmake-err"
cmake --build "$no_gtest" -j "${JOBS:-2}" > /dev/null || fail "build without GoogleTest"
for program in zembrik plovane kestrin kestrin-update; do
  [ -x "$no_gtest/bin/$program" ] || fail "no $program built without GoogleTest"
done
if make -C "$source_dir" --no-print-directory test BUILD="$no_gtest" > "$work/out" 2> "$work/err"; then
  fail "make test passed without tests"
fi
grep -F -x "make: no tests were built: GoogleTest is missing (Debian: apt-get install libgtest-dev)." \
  "$work/err" > /dev/null || fail "make test without GoogleTest said: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "package checks passed"
