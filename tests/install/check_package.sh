#!/usr/bin/env bash
# Builds the Debian package from a copy of the sources, as a packager would,
# lints it and checks what it installs.
# Usage: check_package.sh SOURCE_DIR JOBS, with TILTBAT_APP_ID, TILTBAT_VERSION
# and TILTBAT_RELEASE_DATE set.
set -euo pipefail
source=$1 jobs=$2
# shellcheck source=SCRIPTDIR/tree_checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/tree_checks.sh"
need_tools dpkg-buildpackage dpkg-checkbuilddeps dpkg-architecture dpkg-deb dh lintian appstreamcli appstreamcli-compose \
  desktop-file-validate lexgrog groff

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Open to all like any build folder: tests in the build may run programs as nobody.
chmod 755 "$tmp"

# The files under version control (and new ones not ignored), or, outside a
# checkout, the tree without build output.
copy="$tmp/tiltbat"
mkdir "$copy"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source" ls-files -z --cached --others --exclude-standard |
    tar -C "$source" --null --ignore-failed-read -T - -cf - | tar -C "$copy" -xf -
else
  tar -C "$source" --exclude=./build\* --exclude=./obj-\* --exclude=./.git -cf - . | tar -C "$copy" -xf -
fi

if ! unmet=$(cd "$copy" && dpkg-checkbuilddeps 2>&1); then
  [[ "${CI:-}" == true ]] && { echo "FAIL: $unmet"; exit 1; }
  echo "SKIPPED: $unmet"
  exit 77
fi

# Source and binary packages, so that lintian also sees debian/ itself. No
# display: the tests that run during the build must not need one.
if ! (cd "$copy" && env -u DISPLAY -u WAYLAND_DISPLAY DEB_BUILD_OPTIONS="parallel=$jobs terse" \
  dpkg-buildpackage -us -uc) >"$tmp/build.log" 2>&1; then
  tail -n 150 "$tmp/build.log"
  echo "FAIL: dpkg-buildpackage failed (the end of its log is above)"
  exit 1
fi
grep -E 'tests passed, 0 tests failed out of [1-9]' "$tmp/build.log" ||
  fail "the package build ran no unit tests"

changes="$tmp/tiltbat_${TILTBAT_VERSION}_$(dpkg-architecture -qDEB_HOST_ARCH).changes"
deb="${changes%.changes}.deb"
[[ -f "$changes" && -f "$deb" ]] || {
  echo "FAIL: no $changes and $deb: $(ls "$tmp")"
  exit 1
}

# Lintian's informational and pedantic notes are shown; errors and warnings fail.
status=0
lintian --info --pedantic --fail-on error,warning "$changes" >"$tmp/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges is not recommended' "$tmp/lintian.txt" || true
[[ $status -eq 0 ]] || fail "lintian reports errors or warnings (status $status)"

for field in Package=tiltbat Version="$TILTBAT_VERSION" Section=games; do
  [[ $(dpkg-deb -f "$deb" "${field%%=*}") == "${field#*=}" ]] ||
    fail "the package's ${field%%=*} is '$(dpkg-deb -f "$deb" "${field%%=*}")', not ${field#*=}"
done

# Exactly the game's files, owned by root: no tests, benchmarks or probes.
want=$(LC_ALL=C sort <<<"./usr/games/tiltbat
./usr/share/applications/$TILTBAT_APP_ID.desktop
./usr/share/doc/tiltbat/changelog.gz
./usr/share/doc/tiltbat/copyright
./usr/share/icons/hicolor/256x256/apps/tiltbat.png
./usr/share/icons/hicolor/48x48/apps/tiltbat.png
./usr/share/icons/hicolor/scalable/apps/tiltbat.svg
./usr/share/man/man6/tiltbat.6.gz
./usr/share/metainfo/$TILTBAT_APP_ID.metainfo.xml")
dpkg-deb -c "$deb" >"$tmp/contents.txt"
have=$(awk '$1 !~ /^d/ {print $6}' "$tmp/contents.txt" | LC_ALL=C sort)
[[ "$have" == "$want" ]] || fail "the package holds other files than the game's:$(diff <(echo "$want") <(echo "$have"))"
others=$(awk '$2 != "root/root"' "$tmp/contents.txt")
[[ -z "$others" ]] || fail "files not owned by root: $others"
grep -qE '^-rwxr-xr-x .* \./usr/games/tiltbat$' "$tmp/contents.txt" || fail "/usr/games/tiltbat is not mode 0755"

dpkg -x "$deb" "$tmp/root"
check_tree "$tmp/root" usr/games usr/share usr/share/man
check_appstream "the package's tree" validate-tree --no-net --pedantic "$tmp/root"
check_catalog "$tmp/root" "$tmp/catalog"

finish "tiltbat_${TILTBAT_VERSION} builds, passes lintian and installs the game's files"
