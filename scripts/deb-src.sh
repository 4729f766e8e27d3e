#!/bin/sh
# SPDX-License-Identifier: Zlib
# Adds deb-src entries for `apt-get source` that mirror the machine's own
# binary entries, so the sources come from wherever this machine already
# gets its packages (no host is named here).
#
#   scripts/deb-src.sh                 the system's suites: CODENAME, CODENAME-updates,
#                                      CODENAME-security, each from its own entry
#   scripts/deb-src.sh --binary-entries  prints the binary entries it starts from
#   scripts/deb-src.sh NAME SUITE...   other suites (for sources only), taken from
#                                      the archive that serves CODENAME; written
#                                      to /etc/apt/sources.list.d/unkwz-NAME.list
#
# Entries of other archives (third-party repositories) are left alone. Prints
# nothing; fails with a message when the machine has no entry to start from.
# Does not run `apt-get update`: the caller does, once.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
. /etc/os-release
codename=${VERSION_CODENAME:?/etc/os-release names no VERSION_CODENAME}


# The binary entries in one-line form, "deb [options] URI SUITE COMPONENT...",
# from both formats: sources.list / *.list lines and the stanzas of *.sources.
binary_entries() {
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    case "$file" in */unkwz-*) continue ;; esac
    sed -n 's/^[[:space:]]*deb[[:space:]]\{1,\}/deb /p' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    case "$file" in */unkwz-*) continue ;; esac
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "" && suites != "") {
          opts = (signed != "" && signed !~ /BEGIN/) ? "[signed-by=" signed "] " : ""
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            print "deb " opts u[i] " " s[j] " " components
        }
        types = uris = suites = components = signed = enabled = ""
      }
      /^#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]/ { next }    # continuation lines (an inline key)
      {
        field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "")
        if (field == "types") types = $0
        else if (field == "uris") uris = $0
        else if (field == "suites") suites = $0
        else if (field == "components") components = $0
        else if (field == "signed-by") signed = $0
        else if (field == "enabled") enabled = tolower($0)
      }
      END { flush() }' "$file"
  done
}

if [ "${1:-}" = --binary-entries ]; then
  binary_entries
  exit 0
fi
if [ $# -eq 0 ]; then
  name=deb-src
  wanted="$codename $codename-updates $codename-security"
  from_any=0
else
  name=$1
  shift
  wanted="$*"
  from_any=1
fi
list=/etc/apt/sources.list.d/unkwz-$name.list

# One deb-src line per wanted suite. For the system's suites, the entry of
# that very suite; for others, the entry of CODENAME with the suite swapped.
entries=$(binary_entries | awk -v wanted="$wanted" -v codename="$codename" -v from_any="$from_any" '
  BEGIN { n = split(wanted, w, " "); for (i = 1; i <= n; i++) want[w[i]] = 1 }
  {
    opts = ""; f = 2
    if ($2 ~ /^\[/) { while ($f !~ /\]$/) { opts = opts $f " "; f++ } opts = opts $f " "; f++ }
    uri = $f; suite = $(f + 1); comps = ""
    for (k = f + 2; k <= NF; k++) comps = comps " " $k
    if (!from_any && (suite in want) && !((suite, uri) in seen)) {
      seen[suite, uri] = 1; print "deb-src " opts uri " " suite comps
    }
    if (from_any && suite == codename && !(uri in base)) {
      base[uri] = 1
      for (i = 1; i <= n; i++) print "deb-src " opts uri " " w[i] comps
    }
  }')
if [ -z "$entries" ]; then
  echo "$0: no apt entry for $codename found in /etc/apt/sources.list*: cannot tell where" \
       "the source packages are" >&2
  exit 1
fi
printf '# Written by unkwz scripts/deb-src.sh from this machine'"'"'s own entries.\n%s\n' "$entries" |
  $SUDO tee "$list.new" >/dev/null
$SUDO mv "$list.new" "$list"
