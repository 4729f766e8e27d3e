# SPDX-License-Identifier: Zlib
# Sourced by scripts/fresh-check.sh and scripts/deb-test.sh: a minimal Debian
# 12 root made once by debootstrap and cached as a tarball, unpacked into a
# throwaway copy, with the mounts a build needs. The caller runs as root,
# inside its own mount and PID namespace (fresh_root_enter), so that every
# mount and every process of the copy ends with it even when it is killed.
#
# Settings: UNKWZ_FRESH_CACHE, the folder of the tarball (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/unkwz, /var/cache/unkwz without a HOME;
# kept across clones, delete the tarball to make it anew).

fresh_root_suite=bookworm

fresh_root_fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# Re-runs the calling script in a mount and PID namespace of its own
# (private mounts, the script as its PID 1), unless it is in one already,
# and exits with its status. unshare ignores INT and TERM while it waits, so
# this process hands them to the script inside, which cleans up and ends;
# should this process be killed outright, unshare's --kill-child does it.
fresh_root_enter() {  # fresh_root_enter "$0" "$@"
  [ "${UNKWZ_FRESH_INSIDE:-}" = 1 ] && return 0
  [ "$(id -u)" -eq 0 ] || fresh_root_fail "must run as root (it uses chroot and mount)"
  command -v unshare >/dev/null || fresh_root_fail "unshare is missing: apt-get install util-linux"
  UNKWZ_FRESH_INSIDE=1 unshare --mount --pid --fork --propagation private --kill-child=TERM "$@" &
  fresh_root_outer=$!
  trap 'fresh_root_forward' INT TERM HUP
  while :; do
    fresh_root_status=0
    wait "$fresh_root_outer" || fresh_root_status=$?
    kill -0 "$fresh_root_outer" 2>/dev/null || exit "$fresh_root_status"
  done
}

fresh_root_forward() {
  for inner in $(cat "/proc/$fresh_root_outer/task/$fresh_root_outer/children" 2>/dev/null); do
    kill -TERM "$inner" 2>/dev/null || true
  done
}

# What the script inside does on INT, TERM or HUP: says so once and exits
# (its EXIT trap then removes the copy).
fresh_root_interrupted() {
  trap '' INT TERM HUP
  echo "${0##*/}: interrupted; removing the copy" >&2
  exit 130
}

# The machine's own archive entries: "deb [options] URI SUITE COMPONENT..." lines.
fresh_root_entries() {  # (the callers run in the repository's top folder)
  sh scripts/deb-src.sh --binary-entries
}

# The URI of the first entry of the machine's apt sources for a suite.
fresh_root_uri() {  # fresh_root_uri SUITE
  fresh_root_entries | awk -v suite="$1" '
    { f = 2; if ($2 ~ /^\[/) { while ($f !~ /\]$/) f++; f++ } }
    $(f + 1) == suite { print $f; exit }'
}

# Prints the path of the cached root tarball, making it first when missing.
fresh_root_tarball() {
  if [ -n "${UNKWZ_FRESH_CACHE:-}" ]; then cache=$UNKWZ_FRESH_CACHE
  elif [ -n "${XDG_CACHE_HOME:-}" ]; then cache=$XDG_CACHE_HOME/unkwz
  elif [ -n "${HOME:-}" ]; then cache=$HOME/.cache/unkwz
  else cache=/var/cache/unkwz
  fi
  tarball=$cache/debian-12-minbase.tar
  if [ ! -f "$tarball" ]; then
    command -v debootstrap >/dev/null ||
      fresh_root_fail "debootstrap is missing: apt-get install debootstrap (scripts/setup.sh installs it)"
    . /etc/os-release
    mirror=$(fresh_root_uri "${VERSION_CODENAME:-}")
    [ -n "$mirror" ] || fresh_root_fail "no Debian archive in this machine's apt sources to debootstrap from"
    mkdir -p "$cache"
    made=$(mktemp -d "$cache/debootstrap.XXXXXX")
    echo "making the Debian 12 root tarball (once): debootstrap --variant=minbase $fresh_root_suite" >&2
    if ! debootstrap --variant=minbase "$fresh_root_suite" "$made/root" "$mirror" >"$made.log" 2>&1; then
      tail -n 30 "$made.log" >&2
      rm -rf "$made"
      fresh_root_fail "debootstrap failed (whole log: $made.log)"
    fi
    tar -C "$made/root" -cf "$made/root.tar" . || fresh_root_fail "could not write the root tarball"
    mv "$made/root.tar" "$tarball"
    rm -rf "$made" "$made.log"
  fi
  echo "$tarball"
}

# Unpacks a fresh copy of the root into DIR (which must not exist) and sets
# up its apt sources (the same archives as this machine: the release, its
# updates and its security updates, as a new Debian 12 install has them),
# name resolution, no service starts (as in Debian's container images) and
# the machine's downloaded packages, linked in (apt still has to ask for
# each one: it only saves the download).
fresh_root_unpack() {  # fresh_root_unpack DIR
  root=$1
  tarball=$(fresh_root_tarball)
  mkdir -p "$root"
  tar -C "$root" -xf "$tarball" || fresh_root_fail "could not unpack $tarball"
  . /etc/os-release
  mirror=$(fresh_root_uri "${VERSION_CODENAME:-}")
  security=$(fresh_root_uri "${VERSION_CODENAME:-}-security")
  [ -n "$mirror" ] || fresh_root_fail "no Debian archive in this machine's apt sources for the copy"
  rm -f "$root/etc/apt/sources.list"
  {
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' \
      "$mirror" "$fresh_root_suite" "$fresh_root_suite"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    if [ -n "$security" ]; then
      printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' \
        "$security" "$fresh_root_suite"
      printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
  } >"$root/etc/apt/sources.list.d/debian.sources"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  # Hard links where the copy is on the same file system (no space, no
  # time), else nothing: apt then downloads.
  find /var/cache/apt/archives -maxdepth 1 -name '*.deb' -exec ln -t "$root/var/cache/apt/archives" {} + \
    2>/dev/null || true
}

# Mounts /proc, /sys, /dev, /dev/pts and a /dev/shm of its own (browsers
# need one) into the copy. Private to this namespace: nothing shows on the
# machine, and everything goes when the namespace does.
fresh_root_mount() {  # fresh_root_mount DIR
  root=$1
  mount -t proc proc "$root/proc" &&
    mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" &&
    mount --bind /dev "$root/dev" &&
    mount --bind /dev/pts "$root/dev/pts" &&
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm" ||
    fresh_root_fail "could not mount /proc, /sys, /dev, /dev/pts, /dev/shm into $root"
}

# Runs COMMAND in the copy as root with a clean environment, its output
# to LOG; returns its status. It runs in the background and is waited for,
# because the shell would hold a signal's trap until a foreground command
# ended: this way an interrupt ends the run at once.
fresh_root_run() {  # fresh_root_run DIR LOG COMMAND
  chroot "$1" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 /bin/sh -c "$3" </dev/null >"$2" 2>&1 &
  run_status=0
  wait $! || run_status=$?
  return $run_status
}

# Ends every process of the namespace but this one, unmounts everything
# below DIR (deepest first) and removes DIR. Safe to call twice and on a
# half-made DIR.
fresh_root_remove() {  # fresh_root_remove DIR
  root=$1
  [ -n "$root" ] && [ -d "$root" ] || return 0
  # Only as PID 1 of its own namespace: -1 is then the namespace alone.
  if [ "$$" -eq 1 ]; then
    kill -TERM -1 2>/dev/null && sleep 1
    kill -KILL -1 2>/dev/null || true
  fi
  for m in $(awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  if awk -v r="$root" '$5 == r || index($5, r "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    echo "${0##*/}: $root is still mounted; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
