#!/usr/bin/env bash
# Runs frame_moves here and on arm64 under qemu: both must agree with their
# reference and print the same bytes; the arm64 build with fused
# multiply-adds must disagree. Without the cross compiler or qemu the check
# is skipped (77), except in CI, where every check must run.
# Arguments: NATIVE QEMU SYSROOT [ARM64 ARM64_FUSED]
set -euo pipefail
native=$1 qemu=$2 sysroot=$3 arm64=${4:-} fused=${5:-}

if [[ -z "$arm64" || -z "$qemu" || ! -d "$sysroot" ]]; then
  echo "needs g++-aarch64-linux-gnu, qemu-user and the arm64 C library in $sysroot"
  [[ "${CI:-}" == "true" ]] && exit 1
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! "$native" >"$tmp/native.txt"; then
  echo "the build for this machine disagrees with the reference"
  exit 1
fi
if ! "$qemu" -L "$sysroot" "$arm64" >"$tmp/arm64.txt"; then
  echo "the arm64 build disagrees with the reference"
  exit 1
fi
if ! cmp "$tmp/native.txt" "$tmp/arm64.txt"; then
  echo "the arm64 build prints other lines than this machine's"
  exit 1
fi
echo "$(wc -l <"$tmp/native.txt") lines, the same on both architectures"

if "$qemu" -L "$sysroot" "$fused" >"$tmp/fused.txt"; then
  echo "the build with fused multiply-adds agrees with the reference: the run does not show the fault"
  exit 1
fi
if cmp -s "$tmp/native.txt" "$tmp/fused.txt"; then
  echo "the build with fused multiply-adds prints the same lines: the run does not show the fault"
  exit 1
fi
echo "the arm64 build with fused multiply-adds differs, as it should"
