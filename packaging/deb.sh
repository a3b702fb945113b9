#!/bin/sh
# Builds the Debian package of the Linux programs with the Linux tools alone:
# installs the build in folder $1 into a staging tree under /usr, lays it out
# as Debian wants it (manual pages and changelog compressed, the licence in
# the copyright file) and has dpkg-deb pack it into folder $2.
set -eu
build=$1
out=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if ! head -n 1 "$source_dir/packaging/changelog" | grep -q "^ti89sync ($version) "; then
  echo "packaging/changelog does not begin with version $version; add its entry first." >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root

DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null
doc=$root/usr/share/doc/ti89sync
rm "$doc/LICENSE"
{
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: ti89sync\n\nFiles: *\nCopyright: 2026 the ti89sync authors\nLicense: Expat\n'
  # The licence text as a copyright file holds it: each line indented, an
  # empty line as " .".
  sed -e 's/^$/./' -e 's/^/ /' "$source_dir/LICENSE"
} > "$doc/copyright"
gzip -9n < "$source_dir/packaging/changelog" > "$doc/changelog.gz"
gzip -9n "$root"/usr/share/man/man1/*.1
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*

# The libraries' packages as the programs need them.
mkdir -p "$stage/debian"
printf 'Source: ti89sync\n' > "$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O root/usr/bin/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || depends="libc6, libgcc-s1, libstdc++6"

mkdir "$root/DEBIAN"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
installed_size=$(du -sk "$root/usr" | cut -f1)
cat > "$root/DEBIAN/control" <<CONTROL
Package: ti89sync
Version: $version
Architecture: $arch
Maintainer: the ti89sync authors <ti89sync@example.org>
Installed-Size: $installed_size
Depends: $depends
Section: utils
Priority: optional
Description: keeps PC text files and TI-89 text variable files in step
 Four command-line programs keep a tree of PC text files and a set of TI-89
 calculator variable files in step: zembrik turns variable files into
 texts, plovane turns texts into variable files, kestrin converts the files
 that a change list names, and kestrin-update finds what changed since its
 last run and converts it, keeping every file it replaces.
CONTROL
chmod 0644 "$root/DEBIAN/control"

mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$root" "$out/ti89sync_${version}_${arch}.deb" >/dev/null
echo "$out/ti89sync_${version}_${arch}.deb"
