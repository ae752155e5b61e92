# Sourced by scripts/check.sh and scripts/try.sh:
#
#   need_packages SCRIPT GROUP...
#
# makes sure that the Debian packages of the groups of scripts/packages.txt
# are installed. Missing ones are installed with apt-get when this runs as
# root (tshark told not to let other users capture); otherwise SCRIPT names
# them and exits with status 1. Where there is no dpkg-query (not Debian)
# nothing is checked: the build says what it misses.

need_packages() {
  local who=$1
  shift
  local list
  list="$(dirname "${BASH_SOURCE[0]}")/packages.txt"
  local wanted=() missing=() group rest g p
  while read -r group rest; do
    case $group in '' | \#*) continue ;; esac
    for g in "$@"; do
      if [ "$g" = "$group" ]; then
        # shellcheck disable=SC2206 # the packages are one word each
        wanted+=($rest)
      fi
    done
  done <"$list"
  command -v dpkg-query >/dev/null || return 0
  for p in "${wanted[@]}"; do
    case " ${missing[*]} " in *" $p "*) continue ;; esac
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: missing packages: ${missing[*]}" >&2
    echo "$who: install them as root (apt-get install ${missing[*]}), or run this as root on Debian" >&2
    exit 1
  fi
  echo "$who: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # tshark (the session tests' outside decoder) asks whether non-root users
  # may capture: no.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get update -q >&2
  apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}
