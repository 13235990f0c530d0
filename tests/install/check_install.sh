#!/usr/bin/env bash
# Installs the build twice, staged under DESTDIR and straight into a prefix,
# and checks the tree that a desktop and man(1) will look at; checks that the
# version, the release date and the screenshot agree across the sources.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR BINDIR DATADIR MANDIR (the last three relative)
# with TILTBAT_APP_ID, TILTBAT_VERSION, TILTBAT_RELEASE_DATE and TILTBAT_RAW_URL set.
set -euo pipefail
cmake=$1 build=$2 source=$3 bindir=$4 datadir=$5 mandir=$6
# shellcheck source=SCRIPTDIR/tree_checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/tree_checks.sh"
need_tools desktop-file-validate appstreamcli appstreamcli-compose lexgrog groff

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# debian/changelog's newest entry is this version, of the release day.
changelog="$source/debian/changelog"
deb_version=$(sed -n '1s/^tiltbat (\([^)]*\)).*/\1/p' "$changelog")
[[ "$deb_version" == "$TILTBAT_VERSION" ]] ||
  fail "debian/changelog's newest version is '$deb_version', CMake's is $TILTBAT_VERSION"
deb_date=$(sed -n '0,/^ -- /s/^ -- .*>  //p' "$changelog")
[[ $(TZ=UTC date -d "$deb_date" +%F) == "$TILTBAT_RELEASE_DATE" ]] ||
  fail "debian/changelog's newest entry is of '$deb_date', the release is of $TILTBAT_RELEASE_DATE"

# The metainfo's screenshot is a picture in the repository, of the size it says.
screenshot=$(grep -o '<image type="source"[^<]*</image>' "$build/$TILTBAT_APP_ID.metainfo.xml")
picture=$(sed -n "s|.*>$TILTBAT_RAW_URL/\(.*\)</image>|\1|p" <<<"$screenshot")
if [[ -z "$picture" || ! -f "$source/$picture" ]]; then
  fail "the metainfo's screenshot ($screenshot) is no file in the repository"
else
  size=$(sed -n 's/.*width="\([0-9]*\)" height="\([0-9]*\)".*/\1x\2/p' <<<"$screenshot")
  [[ $(png_size "$source/$picture") == "$size" ]] ||
    fail "$picture is $(png_size "$source/$picture"), the metainfo says $size"
fi

# Staged, as a package build does it: nothing may land outside DESTDIR/prefix.
DESTDIR="$tmp/stage" "$cmake" --install "$build" --prefix /usr >/dev/null
check_tree "$tmp/stage/usr" "$bindir" "$datadir" "$mandir"
outside=$(find "$tmp/stage" -mindepth 1 -maxdepth 1 ! -name usr)
[[ -z "$outside" ]] || fail "staged install wrote outside its prefix: $outside"
# A software centre reads the metainfo beside the desktop entry it names.
check_appstream "the staged tree" validate-tree --no-net --pedantic "$tmp/stage"
check_catalog "$tmp/stage" "$tmp/catalog"

# Straight into a prefix given only at install time.
"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null
check_tree "$tmp/prefix" "$bindir" "$datadir" "$mandir"
outside=$(grep -v "^$tmp/prefix/" "$build/install_manifest.txt" || true)
[[ -z "$outside" ]] || fail "install into $tmp/prefix wrote elsewhere: $outside"

finish "install tree complete under DESTDIR and under --prefix"
