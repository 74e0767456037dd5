#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the source tree (the files
# git tracks or would track: no build folders, no fuzz corpora) in
# build-deb/, then runs lintian on it, which must report no error.
#   bash packaging/build-deb.sh        (JOBS=n for the parallel build)
# Leaves build-deb/tallyjet_<version>_<arch>.deb and build-deb/lintian.txt.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${DEB_OUT:-$root/build-deb}
jobs=${JOBS:-2}
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
arch=$(dpkg --print-architecture)
src=$out/tallyjet-$version

rm -rf "$out"
mkdir -p "$src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" &&
    git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude='./build*' --exclude='./debian/build' \
    --exclude='./fuzz/corpus-*' -cf - . | tar -xf - -C "$src"
fi

echo "build-deb: dpkg-buildpackage in $src"
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs" \
  dpkg-buildpackage -b -us -uc >"$out/dpkg-buildpackage.log" 2>&1) || {
  tail -n 40 "$out/dpkg-buildpackage.log"
  echo "build-deb: dpkg-buildpackage failed; the whole log is $out/dpkg-buildpackage.log"
  exit 1
}

deb=$out/tallyjet_${version}_${arch}.deb
[ -f "$deb" ] || { echo "build-deb: $deb was not built"; exit 1; }
echo "build-deb: built $deb"

# lintian reports every tag it finds; only errors fail the build.
status=0
lintian --info --fail-on error "$out/tallyjet_${version}_${arch}.changes" \
  >"$out/lintian.txt" 2>&1 || status=$?
echo "build-deb: lintian says:"
if [ -s "$out/lintian.txt" ]; then sed 's/^/  /' "$out/lintian.txt"; else echo "  (nothing)"; fi
if [ "$status" -ne 0 ]; then
  echo "build-deb: lintian found errors"
  exit 1
fi
