#!/usr/bin/env bash
# Run the commands that README.md and docs/*.md show, in a fresh copy of the
# source tree, and compare the output they show (tools/check_readme.py says
# how their blocks are read, and which sections are not run). Works in a git
# clone and in an unpacked source tarball alike.
#
# Usage: tools/check_readme.sh [--quick] [--keep] [--reuse DIR] [DOCUMENT...]
#
# The documents convert Debian's installed keymaps and XKB layouts, and run
# a Makefile and a CMake project, so console-data, libxkbcommon with its data
# and make must be there; as root this installs them.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/check_common.sh"
case ${1:-} in
    -h | --help) python3 "$check_tools_dir/check_readme.py" --help; exit 0 ;;
esac
need_packages console-data make cmake g++ zlib1g-dev python3 \
    libxkbcommon-dev pkg-config xkb-data libx11-data
exec python3 "$check_tools_dir/check_readme.py" "$@"
