#!/usr/bin/env bash
# Installs the build twice, staged under DESTDIR and straight into a prefix,
# and checks the tree that a desktop and man(1) will look at.
# Usage: check_install.sh CMAKE BUILD_DIR BINDIR DATADIR MANDIR (the last three relative)
set -euo pipefail
cmake=$1 build=$2 bindir=$3 datadir=$4 mandir=$5

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Width and height from a PNG's IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $1*2^24+$2*2^16+$3*2^8+$4, $5*2^24+$6*2^16+$7*2^8+$8}'; }

desktop_value() { sed -n "s/^$2=//p" "$1"; }

check_tree() {
  local root=$1
  local bin="$root/$bindir/tiltbat"
  local entry="$root/$datadir/applications/tiltbat.desktop"
  local icons="$root/$datadir/icons/hicolor"
  local man="$root/$mandir/man6/tiltbat.6"

  [[ -x "$bin" && -f "$bin" ]] || fail "$bin is not an executable file"
  # The installed binary runs on its own; without a display it exits with 1.
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$bin" >"$tmp/run.out" 2>&1 || status=$?
  [[ $status -eq 1 ]] || fail "$bin without a display exited with $status, not 1: $(cat "$tmp/run.out")"

  if [[ ! -f "$entry" ]]; then
    fail "$entry is missing"
  else
    local report
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects $entry"
    [[ -z "$report" ]] || fail "desktop-file-validate reports on $entry: $report"
    local key want
    for key in Type=Application Terminal=false 'Categories=Game;ArcadeGame;'; do
      grep -qxF "$key" "$entry" || fail "$entry lacks $key"
    done
    for key in Exec TryExec; do
      want=$(desktop_value "$entry" "$key")
      [[ "${want%% *}" == tiltbat ]] || fail "$entry: $key=$want does not start the installed tiltbat"
    done
    local icon
    icon=$(desktop_value "$entry" Icon)
    [[ -f "$icons/scalable/apps/$icon.svg" ]] || fail "no scalable icon $icon.svg for Icon=$icon"
    grep -q '<svg' "$icons/scalable/apps/$icon.svg" 2>/dev/null || fail "$icon.svg is not an SVG image"
    local size png
    for size in 48x48 256x256; do
      png="$icons/$size/apps/$icon.png"
      if [[ -f "$png" ]]; then
        [[ $(png_size "$png") == "$size" ]] || fail "$png is $(png_size "$png"), not $size"
      else
        fail "no $size icon $icon.png for Icon=$icon"
      fi
    done
  fi

  if [[ ! -f "$man" ]]; then
    fail "$man is missing"
  else
    grep -qE '^\.TH +TILTBAT +6 ' "$man" || fail "$man does not declare section 6"
    lexgrog "$man" >/dev/null || fail "man-db cannot read the NAME section of $man"
    local warnings
    warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1)
    [[ -z "$warnings" ]] || fail "groff warns about $man: $warnings"
  fi
}

# Staged, as a package build does it: nothing may land outside DESTDIR/prefix.
DESTDIR="$tmp/stage" "$cmake" --install "$build" --prefix /usr >/dev/null
check_tree "$tmp/stage/usr"
outside=$(find "$tmp/stage" -mindepth 1 -maxdepth 1 ! -name usr)
[[ -z "$outside" ]] || fail "staged install wrote outside its prefix: $outside"

# Straight into a prefix given only at install time.
"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null
check_tree "$tmp/prefix"
outside=$(grep -v "^$tmp/prefix/" "$build/install_manifest.txt" || true)
[[ -z "$outside" ]] || fail "install into $tmp/prefix wrote elsewhere: $outside"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install tree complete under DESTDIR and under --prefix"
