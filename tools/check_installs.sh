#!/usr/bin/env bash
# Simulates every install that a CI run makes before anything is built, so
# that a package the archive cannot give fails the run at once, with apt's
# reason, instead of after twenty minutes of building.
#
# Usage: tools/check_installs.sh [PACKAGE...] [-- CHECK...]
#
# PACKAGEs are host packages installed directly; each CHECK is one of the
# tools/check_*.sh commands as one word with its arguments (for example
# "tools/check_cross.sh s390x"), asked with --list-packages what it installs
# on the host and which packages of another architecture it downloads. All
# host packages are simulated together (`apt-get install -s`), as they end up
# on one machine; every download is asked for its address (`apt-get download
# --print-uris`). Needs root when an architecture must first be added to
# apt's list (nothing of it is installed). Exit status 0 when everything can
# be had, 1 when something cannot (each failure named), 2 on bad usage.
set -euo pipefail
cd "$(dirname -- "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source tools/check_common.sh

host=() checks=() fetches=()
while (($#)); do
    if [[ $1 == -- ]]; then
        shift
        checks=("$@")
        break
    fi
    host+=("$1")
    shift
done
for check in "${checks[@]}"; do
    read -r -a words <<<"$check"
    if ! listing=$("${words[0]}" --list-packages "${words[@]:1}"); then
        echo "cannot list what '$check' installs" >&2
        exit 2
    fi
    while read -r kind pkg; do
        case "$kind" in
        install) host+=("$pkg") ;;
        fetch) fetches+=("$pkg") ;;
        esac
    done <<<"$listing"
done

failed=0
apt_get update -qq
mapfile -t host < <(printf '%s\n' "${host[@]}" | sort -u)
if ((${#host[@]})); then
    if apt_get install -s --no-install-recommends "${host[@]}" >/dev/null 2>&1; then
        echo "installable together: ${#host[@]} host packages"
    else
        echo "FAIL: the host packages cannot all be installed" >&2
        explain_install_failure "${host[@]}"
        failed=1
    fi
fi
if ((${#fetches[@]})); then
    for arch in $(printf '%s\n' "${fetches[@]##*:}" | sort -u); do
        add_architecture "$arch"
    done
    # One question for all (apt reads its whole package list on each call);
    # only when that fails, one for each to name the ones missing.
    if ! apt_get download --print-uris "${fetches[@]}" >/dev/null 2>&1; then
        for pkg in "${fetches[@]}"; do
            if ! out=$(apt_get download --print-uris "$pkg" 2>&1); then
                echo "FAIL: cannot download $pkg:" >&2
                sed 's/^/    /' <<<"$out" >&2
            fi
        done
        failed=1
    fi
fi
((failed == 0 && ${#fetches[@]})) && echo "downloadable: ${#fetches[@]} packages of other architectures"
exit "$failed"
