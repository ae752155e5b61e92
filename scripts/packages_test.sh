#!/usr/bin/env bash
# scripts/try.sh and scripts/check.sh take the packages they install from
# the one list, scripts/packages.txt: try.sh the groups build and try,
# check.sh build, test and fuzz. On a machine where none is installed
# (dpkg-query, id and apt-get stand-ins first on the PATH), each script,
# run as a user, names exactly its packages and stops; run as root, it asks
# apt-get for exactly those. The README's Install section names every
# package of the groups build and try (docs/development.md those of test,
# fuzz and bench), and its command for the build's packages names those of
# the group build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fake=$work/bin
mkdir "$fake"
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"
printf '#!/bin/sh\nif [ "$1" = -u ]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi\n' >"$fake/id"
# apt-get records what it is asked and refuses to install, which ends the
# script there.
printf '#!/bin/sh\necho "$*" >>"$FAKE_LOG"\n[ "$1" != install ]\n' >"$fake/apt-get"
printf '#!/bin/sh\ncat >/dev/null\n' >"$fake/debconf-set-selections"
# A script that went past its packages would build: it stops here.
printf '#!/bin/sh\necho "cmake called" >&2\nexit 3\n' >"$fake/cmake"
chmod +x "$fake"/*

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The packages of the groups, sorted, one a line.
packagesOf() {
  awk -v groups=" $* " 'index(groups, " " $1 " ") { for (i = 2; i <= NF; ++i) print $i }' "$root/scripts/packages.txt" |
    sort -u
}
words() { tr ' ' '\n' | sed '/^$/d' | sort -u; }

for case in "try.sh build try" "check.sh build test fuzz"; do
  set -- $case
  script=$1
  shift
  want=$(packagesOf "$@")
  [ -n "$want" ] || fail "$script: no packages in its groups"

  # As a user: the missing packages named, nothing installed, status 1.
  status=0
  out=$(FAKE_UID=1000 FAKE_LOG="$work/user.log" PATH="$fake:$PATH" bash "$root/scripts/$script" 2>&1 </dev/null) ||
    status=$?
  [ "$status" -eq 1 ] || fail "$script as a user: status $status: $out"
  named=$(printf '%s\n' "$out" | sed -n "s/^$script: missing packages: //p" | words)
  [ "$named" = "$want" ] || fail "$script as a user names: $(echo $named) instead of: $(echo $want)"
  [ ! -e "$work/user.log" ] || fail "$script as a user ran apt-get: $(cat "$work/user.log")"

  # As root: apt-get installs exactly those.
  rm -f "$work/root.log"
  status=0
  out=$(FAKE_UID=0 FAKE_LOG="$work/root.log" PATH="$fake:$PATH" bash "$root/scripts/$script" 2>&1 </dev/null) ||
    status=$?
  [ "$status" -ne 0 ] || fail "$script as root went on although the install failed"
  touch "$work/root.log"
  asked=$(sed -n 's/^install -y -q --no-install-recommends //p' "$work/root.log" | words)
  [ "$asked" = "$want" ] || fail "$script as root installs: $(echo $asked) instead of: $(echo $want)"
done

# try.sh needs no fuzz compiler, capture tool, second driver manager or
# pyodbc.
for p in clang libclang-rt-14-dev tshark libiodbc2 python3-pyodbc; do
  if packagesOf build try | grep -qx "$p"; then fail "try.sh installs $p"; fi
done

for p in $(packagesOf build try); do
  grep -q "\`$p\`" "$root/README.md" || fail "README.md does not name the package $p"
done
for p in $(packagesOf test fuzz bench); do
  grep -q "\`$p\`" "$root/docs/development.md" || fail "docs/development.md does not name the package $p"
done

# The README's command that installs the build's packages by hand names
# exactly the group build.
byHand=$(sed -n 's/^apt-get install //p' "$root/README.md" | head -1 | words | grep -v '^-' || true)
[ "$byHand" = "$(packagesOf build)" ] || fail "README.md's apt-get install names: $(echo $byHand) instead of: $(echo $(packagesOf build))"

if [ "$failures" -eq 0 ]; then echo "packages_test: passed"; else exit 1; fi
