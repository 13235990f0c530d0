#!/usr/bin/env bash
# Builds the Debian package from a copy of the sources, as a packager would,
# lints it and checks what it installs. For this machine's architecture it
# also builds the source package, once more from a tree that holds build
# output. For another architecture (ARCH) it cross-builds, runs the unit tests
# under qemu-user, checks that this machine has the libraries the package
# depends on, and leaves the package in OUT_DIR.
# Usage: check_package.sh SOURCE_DIR JOBS [ARCH OUT_DIR], with TILTBAT_APP_ID,
# TILTBAT_VERSION and TILTBAT_RELEASE_DATE set.
set -euo pipefail
source=$1 jobs=$2 arch=${3:-} out=${4:-}
# shellcheck source=SCRIPTDIR/tree_checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/tree_checks.sh"
need_tools dpkg-buildpackage dpkg-checkbuilddeps dpkg-architecture dpkg-deb dh lintian appstreamcli appstreamcli-compose \
  desktop-file-validate lexgrog groff git

build_arch=$(dpkg-architecture -qDEB_BUILD_ARCH)
arch=${arch:-$build_arch}
if [[ "$arch" == "$build_arch" ]]; then
  cross=()
  what="tiltbat_${TILTBAT_VERSION}"
else
  cross=(-a "$arch" -Pcross)
  runner=("qemu-$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)")
  need_tools "${runner[0]}" apt-get
  what="tiltbat_${TILTBAT_VERSION} for $arch"
  rm -rf "$out"
  mkdir -p "$out"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Open to all like any build folder: tests in the build may run programs as nobody.
chmod 755 "$tmp"

# The files under version control (and new ones not ignored), or, outside a
# checkout, the tree without build output. The copy is a checkout of its
# own, so that what the build leaves behind shows as untracked.
copy="$tmp/tiltbat"
mkdir "$copy"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source" ls-files -z --cached --others --exclude-standard |
    tar -C "$source" --null --ignore-failed-read -T - -cf - | tar -C "$copy" -xf -
else
  tar -C "$source" --exclude=./build\* --exclude=./obj-\* --exclude=./.git -cf - . | tar -C "$copy" -xf -
fi
git -C "$copy" init -q
git -C "$copy" add -A

if ! unmet=$(cd "$copy" && dpkg-checkbuilddeps "${cross[@]}" 2>&1); then
  [[ "${CI:-}" == true ]] && { echo "FAIL: $unmet"; exit 1; }
  echo "SKIPPED: $unmet (tools/install-deps installs them)"
  exit 77
fi

# Source and binary packages, so that lintian also sees debian/ itself; a
# cross build makes the binary package alone. No display: the tests that run
# during the build must not need one. The log names every command the build
# runs.
parts=()
[[ ${#cross[@]} -eq 0 ]] || parts=(-b)
if ! (cd "$copy" && env -u DISPLAY -u WAYLAND_DISPLAY DEB_BUILD_OPTIONS="parallel=$jobs" \
  dpkg-buildpackage -us -uc "${cross[@]}" "${parts[@]}") >"$tmp/build.log" 2>&1; then
  tail -n 150 "$tmp/build.log"
  echo "FAIL: dpkg-buildpackage failed (the end of its log is above)"
  exit 1
fi
grep -E 'tests passed, 0 tests failed out of [1-9]' "$tmp/build.log" ||
  fail "the package build ran no unit tests"
# The test binaries list their tests when CTest runs them: building runs
# none, so a cross build needs no emulator until its tests run.
compiled=$(sed -n '/^ *dh_auto_build/,/^ *dh_auto_test/p' "$tmp/build.log")
[[ -n "$compiled" ]] || fail "the build log shows no dh_auto_build"
! grep -m 3 GoogleTestAddTests <<<"$compiled" || fail "building runs the test binaries to list their tests"
if [[ ${#cross[@]} -ne 0 ]]; then
  ran=$(grep -c "Test command: [^ ]*/${runner[0]} " "$tmp/build.log" || true)
  [[ $ran -gt 0 ]] || fail "the unit tests of the $arch build did not run under ${runner[0]}"
  echo "$ran unit tests ran under ${runner[0]}"
fi

# Nothing the build leaves in the tree goes unnoticed by git.
left=$(git -C "$copy" ls-files --others --exclude-standard)
[[ -z "$left" ]] || fail "the package build leaves files that .gitignore does not name: $left"

changes="$tmp/tiltbat_${TILTBAT_VERSION}_$arch.changes"
deb="${changes%.changes}.deb"
[[ -f "$changes" && -f "$deb" ]] || {
  echo "FAIL: no $changes and $deb: $(ls "$tmp")"
  exit 1
}

# Lintian's informational and pedantic notes are shown; errors and warnings fail.
lint() {
  local status=0
  lintian --info --pedantic --fail-on error,warning "$1" >"$tmp/lintian.txt" 2>&1 || status=$?
  grep -v 'running with root privileges is not recommended' "$tmp/lintian.txt" || true
  [[ $status -eq 0 ]] || fail "lintian reports errors or warnings on $(basename "$1") (status $status)"
}
lint "$changes"

for field in Package=tiltbat Version="$TILTBAT_VERSION" Section=games Architecture="$arch"; do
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

if [[ ${#cross[@]} -ne 0 ]]; then
  # Installing it here would bring in nothing but the package itself: every
  # library it depends on is there for its architecture.
  wanted=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1 | grep -E '^(Inst|E:) ' |
    grep -v "^Inst tiltbat:$arch " || true)
  if [[ -n "$wanted" && "${CI:-}" == true ]]; then
    fail "installing the package would need: $wanted"
  elif [[ -n "$wanted" ]]; then
    echo "SKIPPED: installing the package would need: $wanted (tools/install-deps installs them)"
    exit 77
  fi
  cp "$deb" "$out/"
  finish "$what cross-builds, runs its unit tests, passes lintian and installs the game's files"
  exit 0
fi

# The source package holds every file of the tree but git's own.
tracked=$(git -C "$copy" ls-files | grep -vE '(^|/)\.git' | LC_ALL=C sort)
packed=$(tar -tf "$tmp/tiltbat_${TILTBAT_VERSION}.tar.xz" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort)
[[ "$packed" == "$tracked" ]] ||
  fail "the source package holds other files than the tree:$(diff <(echo "$tracked") <(echo "$packed"))"

# It is the same, and lint-free, after the README's build commands have left
# a build tree in the clone.
mkdir "$tmp/fresh"
mv "$tmp"/tiltbat_"${TILTBAT_VERSION}"{.dsc,.tar.xz} "$tmp/fresh/"
(cd "$copy" && cmake --preset release) >"$tmp/configure.log" 2>&1 || {
  cat "$tmp/configure.log"
  fail "cmake --preset release fails in the copy"
}
[[ -f "$copy/build/release/CMakeCache.txt" ]] || fail "cmake --preset release left no build/release/CMakeCache.txt"
if ! (cd "$copy" && dpkg-buildpackage -us -uc -S) >"$tmp/source.log" 2>&1; then
  tail -n 50 "$tmp/source.log"
  fail "dpkg-buildpackage -S fails after a build"
fi
mkdir "$tmp/fresh/tree" "$tmp/after"
tar -C "$tmp/fresh/tree" -xf "$tmp/fresh/tiltbat_${TILTBAT_VERSION}.tar.xz"
tar -C "$tmp/after" -xf "$tmp/tiltbat_${TILTBAT_VERSION}.tar.xz"
differs=$(diff -rq "$tmp/fresh/tree" "$tmp/after" | head -n 20) ||
  fail "the source package made after a build differs from a fresh one: $differs"
lint "$tmp/tiltbat_${TILTBAT_VERSION}_source.changes"

finish "$what builds, passes lintian and installs the game's files; its source package stays clean after a build"
