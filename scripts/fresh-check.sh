#!/bin/sh
# SPDX-License-Identifier: Zlib
# Proves the README's two commands on a machine that has nothing else:
#
#   scripts/setup.sh && scripts/example.sh
#   scripts/setup.sh && scripts/test.sh
#
# A machine that has been worked on has packages that no script of the
# repository installs, and they hide a missing install step: a green test
# run there proves nothing about a new user's machine. This script runs both
# commands, one after the other, on a minimal Debian 12 root (debootstrap
# --variant=minbase, made once and cached as a tarball), in a fresh copy with
# /proc, /sys, /dev and /dev/pts mounted, on a `git clone` of the committed
# HEAD (uncommitted and ignored files cannot help), as root with a clean
# environment. The copy is always unmounted and removed, also on Ctrl-C or
# kill. Exits non-zero, with the last lines of the failing step, when either
# command fails.
#
#   scripts/fresh-check.sh [example] [test]    (both by default)
#
# Needs root, git, debootstrap (scripts/setup.sh installs them) and the
# package archives of this machine's apt sources, whose entries it copies.
# Logs go to build-fresh/logs/RUN/ (RUN: the start time) and stay there.
# The real songs of scripts/fetch-songs.sh (build/songs/), when there, are
# copied in, so that the tests over them run too.
# UNKWZ_FRESH_CACHE: where the root tarball is kept (see scripts/fresh-root.sh).
set -eu
self=$(cd "$(dirname "$0")" && pwd)/${0##*/}
cd "$(dirname "$0")/.."
. scripts/fresh-root.sh

checks=${*:-example test}
for check in $checks; do
  case $check in
    example | test) ;;
    *) echo "usage: scripts/fresh-check.sh [example] [test]" >&2; exit 2 ;;
  esac
done
command -v git >/dev/null || fresh_root_fail "git is missing: apt-get install git (scripts/setup.sh installs it)"
head=$(git rev-parse HEAD) || fresh_root_fail "not in a git clone"

fresh_root_enter "$self" "$@"

repo=$(pwd)
run=$(date -u +%Y%m%d-%H%M%S)
logs=$repo/build-fresh/logs/$run
mkdir -p "$logs"
root=$repo/build-fresh/root-$run
trap 'fresh_root_remove "$root"' EXIT
trap fresh_root_interrupted INT TERM HUP

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "fresh check: the work tree has uncommitted changes; they are not checked (HEAD is $head)" >&2
fi
started=$(date +%s)
fresh_root_unpack "$root"
fresh_root_mount "$root"
git clone -q --no-checkout "$repo" "$root/root/unkwz" &&
  git -C "$root/root/unkwz" checkout -q --detach "$head" ||
  fresh_root_fail "could not clone $repo at $head"
# The real songs of scripts/fetch-songs.sh are test data, not an install
# step: when this checkout has them, the tests over them run in the copy too.
if [ -f "$repo/build/songs/manifest.tsv" ]; then
  mkdir -p "$root/root/unkwz/build"
  cp -al "$repo/build/songs" "$root/root/unkwz/build/songs" 2>/dev/null ||
    cp -a "$repo/build/songs" "$root/root/unkwz/build/songs"
  echo "fresh check: the real songs of build/songs/ (scripts/fetch-songs.sh) copied in for their tests"
fi
echo "fresh check of $head: root ready in $(($(date +%s) - started)) s, logs in $logs"

failed=""
for check in $checks; do
  command="scripts/setup.sh && scripts/$check.sh"
  log=$logs/$check.log
  echo "fresh check: $command ..."
  step_start=$(date +%s)
  status=0
  fresh_root_run "$root" "$log" "cd /root/unkwz && $command" || status=$?
  seconds=$(($(date +%s) - step_start))
  if [ $status -ne 0 ]; then
    echo "fresh check: FAILED (status $status after $seconds s): $command; the last lines of $log:" >&2
    tail -n 40 "$log" >&2
    failed="$failed $check"
  else
    echo "fresh check: passed in $seconds s: $command"
  fi
done
echo "fresh check: $(($(date +%s) - started)) s in all"
# The closing lines of every test run inside, last, for whoever reads this
# output (CI judges a run by them).
for check in $checks; do
  grep -E '^[0-9]+% tests passed|^Total Test time|^([A-Za-z0-9_-]+: )?[0-9]+ passed, [0-9]+ failed' \
    "$logs/$check.log" || true
done
if [ -n "$failed" ]; then
  echo "fresh check: failed:$failed" >&2
  exit 1
fi
