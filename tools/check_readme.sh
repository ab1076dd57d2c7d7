#!/usr/bin/env bash
# Run the commands that README.md shows, in a fresh copy of the source tree,
# and compare the output it shows (tools/check_readme.py says how the
# README's blocks are read, and which sections are run).
#
# Usage: tools/check_readme.sh [--quick] [--keep] [--reuse DIR] [README.md]
#
# The README converts Debian's installed keymaps and a Makefile example, so
# console-data and make must be there; as root this installs them.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/check_common.sh"
case ${1:-} in
    -h | --help) python3 "$check_tools_dir/check_readme.py" --help; exit 0 ;;
esac
need_packages console-data make cmake g++ zlib1g-dev python3
exec python3 "$check_tools_dir/check_readme.py" "$@"
