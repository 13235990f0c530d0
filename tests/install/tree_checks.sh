#!/usr/bin/env bash
# Checks of an installed tree that a desktop, a software centre and man(1)
# look at; sourced by check_install.sh and check_package.sh.
# Needs TILTBAT_APP_ID, TILTBAT_VERSION and TILTBAT_RELEASE_DATE in the environment.

failures=0
# What check_tree runs the installed game through (an emulator, for a game
# built for another architecture); empty: the game itself.
runner=()
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Exits 77 (skipped) naming the missing tools; under CI a missing tool fails.
need_tools() {
  local missing=() tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || [[ -x "/usr/libexec/$tool" ]] || missing+=("$tool")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ "${CI:-}" == true ]]; then
    echo "FAIL: missing tools under CI: ${missing[*]}"
    exit 1
  fi
  echo "SKIPPED: missing tools: ${missing[*]} (tools/install-deps installs them)"
  exit 77
}

finish() {
  if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$*"
}

# Width and height from a PNG's IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $1*2^24+$2*2^16+$3*2^8+$4, $5*2^24+$6*2^16+$7*2^8+$8}'; }

desktop_value() { sed -n "s/^$2=//p" "$1"; }

# Prints appstreamcli's notes; errors and warnings fail.
check_appstream() {
  local what=$1
  shift
  local report status=0
  report=$(appstreamcli "$@" 2>&1) || status=$?
  echo "appstreamcli $1 on $what: $report"
  [[ $status -eq 0 ]] || fail "appstreamcli $1 rejects $what (status $status)"
  ! grep -qE '^ *[EW]: ' <<<"$report" || fail "appstreamcli $1 reports errors or warnings on $what"
}

# check_catalog ROOT OUT: what a software centre's catalog gets from the tree
# under ROOT/usr (composed into OUT): the component, with its icon cached at
# the sizes the centres show. Without an icon that it finds, compose drops
# the component.
check_catalog() {
  local root=$1 out=$2 report status=0
  report=$(appstreamcli compose --no-net --no-color --print-report=full --origin=tiltbat --result-root="$out" \
    "$root" 2>&1) || status=$?
  echo "appstreamcli compose on $root: $report"
  [[ $status -eq 0 ]] || fail "appstreamcli compose fails on $root (status $status)"
  ! grep -qE '^ *[EW]: ' <<<"$report" || fail "appstreamcli compose reports errors or warnings on $root"
  zcat "$out/usr/share/swcatalog/xml/tiltbat.xml.gz" 2>/dev/null | grep -qF "<id>$TILTBAT_APP_ID</id>" ||
    fail "the catalog composed from $root lacks $TILTBAT_APP_ID"
  local size
  for size in 64x64 128x128; do
    [[ -f "$out/usr/share/swcatalog/icons/tiltbat/$size/$TILTBAT_APP_ID.png" ]] ||
      fail "the catalog composed from $root has no $size icon"
  done
}

# check_tree ROOT BINDIR DATADIR MANDIR: the last three relative to ROOT. The
# man page may be compressed, as in a package.
check_tree() {
  local root=$1 bindir=$2 datadir=$3 mandir=$4
  local bin="$root/$bindir/tiltbat"
  local entry="$root/$datadir/applications/$TILTBAT_APP_ID.desktop"
  local metainfo="$root/$datadir/metainfo/$TILTBAT_APP_ID.metainfo.xml"
  local icons="$root/$datadir/icons/hicolor"
  local man="$root/$mandir/man6/tiltbat.6"

  [[ -x "$bin" && -f "$bin" ]] || fail "$bin is not an executable file"
  # The installed binary runs on its own; without a display it exits with 1.
  local status=0 out
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "${runner[@]}" "$bin" 2>&1) || status=$?
  [[ $status -eq 1 ]] || fail "$bin without a display exited with $status, not 1: $out"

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

  if [[ ! -f "$metainfo" ]]; then
    fail "$metainfo is missing"
  else
    check_appstream "$metainfo" validate --no-net --pedantic "$metainfo"
    grep -qF "<id>$TILTBAT_APP_ID</id>" "$metainfo" || fail "$metainfo does not carry the id $TILTBAT_APP_ID"
    grep -qF "<launchable type=\"desktop-id\">$TILTBAT_APP_ID.desktop</launchable>" "$metainfo" ||
      fail "$metainfo does not launch $TILTBAT_APP_ID.desktop"
    grep -qE "<release version=\"$TILTBAT_VERSION\" date=\"$TILTBAT_RELEASE_DATE\"" "$metainfo" ||
      fail "$metainfo has no release $TILTBAT_VERSION of $TILTBAT_RELEASE_DATE"
    # What software centres filter and rate by, which the validator leaves optional.
    local part
    for part in '<content_rating type="oars-1.1"' '<control>keyboard</control>' '<display_length ' \
      '<screenshot type="default">' '<project_license>Zlib</project_license>'; do
      grep -qF "$part" "$metainfo" || fail "$metainfo lacks $part"
    done
  fi

  [[ -f "$man" ]] || man="$man.gz"
  if [[ ! -f "$man" ]]; then
    fail "$root/$mandir/man6/tiltbat.6 is missing"
  else
    local page
    page=$(zcat -f "$man")
    grep -qxF ".TH TILTBAT 6 $TILTBAT_RELEASE_DATE \"Tiltbat $TILTBAT_VERSION\" \"Games\"" <<<"$page" ||
      fail "$man is not section 6 of version $TILTBAT_VERSION, $TILTBAT_RELEASE_DATE"
    lexgrog "$man" >/dev/null || fail "man-db cannot read the NAME section of $man"
    local warnings
    warnings=$(groff -man -Tutf8 -ww -z <<<"$page" 2>&1)
    [[ -z "$warnings" ]] || fail "groff warns about $man: $warnings"
  fi
}
