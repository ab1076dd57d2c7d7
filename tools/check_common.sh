# shellcheck shell=bash
# Shell pieces shared by the on-demand scripts tools/check_*.sh; sourced, not
# run. The scripts set mapsmith_bin and TIMEOUT before they use these.

check_tools_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)

# use_mapsmith: make $mapsmith_bin an absolute path, or exit 2 when it is not
# an executable.
use_mapsmith() {
    if [[ ! -x $mapsmith_bin ]]; then
        echo "not an executable: $mapsmith_bin (build mapsmith or pass its path)" >&2
        exit 2
    fi
    mapsmith_bin=$(cd -- "$(dirname -- "$mapsmith_bin")" && pwd)/$(basename -- "$mapsmith_bin")
    # vmapdump beside it (or $VMAPDUMP) round-trips every vmap; without one
    # the round trip is left out.
    vmapdump_bin=${VMAPDUMP:-$(dirname -- "$mapsmith_bin")/vmapdump}
    if [[ ! -x $vmapdump_bin ]]; then
        echo "no vmapdump at $vmapdump_bin: the round trip through vmapdump --kmap is left out" >&2
        vmapdump_bin=
    fi
}

# make_work PREFIX KEEP: create the temporary folder $work (named after
# PREFIX). It is removed on exit unless KEEP is 1, when its name is printed
# instead.
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    if (($2)); then
        echo "keeping $work"
    else
        trap 'rm -rf -- "$work"' EXIT
    fi
}

# record_run RESULTS NAME MODE STATUS ERR CMD: append one run to the results
# file, a line of tab-separated fields that check_report.read_runs reads.
record_run() {
    printf '%s\t%s\t%s\t%s\t%s\n' "$2" "$3" "$4" "$5" "$6" >>"$1"
}

# run_modes RESULTS NAME CWD ARG OUT ERR: convert the keymap ARG from inside
# CWD twice, with `$mapsmith_bin ARG OUT.vmap` and `$mapsmith_bin --header
# ARG OUT.h` (each under `timeout $TIMEOUT`), stderr going to ERR.vmap.err and
# ERR.header.err, and record both runs under NAME.
run_modes() {
    local results=$1 name=$2 cwd=$3 arg=$4 out err mode status cmd
    local -a opts
    for mode in vmap header; do
        if [[ $mode == vmap ]]; then
            out=$5.vmap
            opts=()
        else
            out=$5.h
            opts=(--header)
        fi
        err=$6.$mode.err
        set +e
        (cd -- "$cwd" && exec timeout "$TIMEOUT" "$mapsmith_bin" "${opts[@]}" "$arg" "$out") \
            >/dev/null 2>"$err"
        status=$?
        set -e
        cmd=$(printf 'cd %q && %q' "$cwd" "$mapsmith_bin")
        if ((${#opts[@]})); then cmd+=" ${opts[*]}"; fi
        cmd+=$(printf ' %q %q' "$arg" "$out")
        record_run "$results" "$name" "$mode" "$status" "$err" "$cmd"
        if [[ $mode == vmap ]] && ((status == 0)); then
            roundtrip_kmap "${results%.tsv}.roundtrip.tsv" "$name" "$out" "$6"
        fi
    done
}

# roundtrip_kmap RESULTS NAME VMAP STEM: dump VMAP with `vmapdump --kmap`
# into STEM.rt.kmap, convert that keymap back with mapsmith into STEM.rt.vmap
# and compare the bytes. Records two runs under NAME: "kmap" (vmapdump) and
# "back" (mapsmith, whose stderr gets the line "round trip: the vmap differs"
# when the bytes differ). Nothing without a vmapdump.
roundtrip_kmap() {
    local results=$1 name=$2 vmap=$3 stem=$4 status cmd
    [[ -n ${vmapdump_bin:-} ]] || return 0
    set +e
    timeout "$TIMEOUT" "$vmapdump_bin" --kmap "$vmap" >"$stem.rt.kmap" 2>"$stem.kmap.err"
    status=$?
    set -e
    cmd=$(printf '%q --kmap %q' "$vmapdump_bin" "$vmap")
    record_run "$results" "$name" kmap "$status" "$stem.kmap.err" "$cmd"
    set +e
    timeout "$TIMEOUT" "$mapsmith_bin" "$stem.rt.kmap" "$stem.rt.vmap" >/dev/null 2>"$stem.back.err"
    status=$?
    set -e
    if ((status == 0)) && ! cmp -s -- "$vmap" "$stem.rt.vmap"; then
        echo "round trip: the vmap differs" >>"$stem.back.err"
    fi
    cmd=$(printf '%q %q %q && cmp %q %q' "$mapsmith_bin" "$stem.rt.kmap" "$stem.rt.vmap" \
        "$vmap" "$stem.rt.vmap")
    record_run "$results" "$name" back "$status" "$stem.back.err" "$cmd"
}

# report ARGS...: run the Python report given on stdin with ARGS, where it can
# `import check_report`. When it fails (a run crashed), keep $work for
# reproducing the crash and exit 1.
report() {
    local status=0
    PYTHONPATH=$check_tools_dir${PYTHONPATH:+:$PYTHONPATH} PYTHONDONTWRITEBYTECODE=1 \
        python3 - "$@" || status=$?
    if ((status != 0)); then
        trap - EXIT
        echo "Kept $work to reproduce the crash(es)." >&2
        exit 1
    fi
}

# check_mode ARGS...: take an optional first argument --install-only (install
# what the check needs, then stop) or --list-packages (print what it would
# install or fetch, one "install PKG" or "fetch PKG:ARCH" line each, then
# stop) into $mode (all, install-only or list); the other arguments are left
# in the array $args.
check_mode() {
    mode=all
    case "${1:-}" in
    --install-only) mode=install-only && shift ;;
    --list-packages) mode=list && shift ;;
    esac
    args=("$@")
}

# apt_get ARGS...: apt-get, non-interactive, waiting for another apt or dpkg
# run to let go of the lock instead of failing at once.
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@"
}

# explain_install_failure PACKAGE...: after a failed install, simulate each
# package alone and print, for every one that cannot be installed, apt's own
# reason; when each alone would install, the packages conflict with each
# other, and apt's answer for all of them together is printed.
explain_install_failure() {
    local pkg out alone=0
    for pkg in "$@"; do
        if ! out=$(apt_get install -s --no-install-recommends "$pkg" 2>&1); then
            alone=1
            echo "cannot install $pkg:" >&2
            grep -E '^ |^E:|Depends|Conflicts|Breaks' <<<"$out" | sed 's/^/    /' >&2
        fi
    done
    if ((alone == 0)); then
        echo "each package installs alone, but not all together: $*" >&2
        apt_get install -s --no-install-recommends "$@" 2>&1 | grep -E '^ |^E:' | sed 's/^/    /' >&2
    fi
}

# need_packages PACKAGE...: install with apt-get those of the Debian packages
# that are missing, which needs root; without root, name them and exit 2.
# When the install fails, say which package cannot be installed and why, and
# exit 2. In list mode (check_mode) only print "install PKG" for each.
need_packages() {
    local pkg missing=()
    if [[ ${mode:-all} == list ]]; then
        printf 'install %s\n' "$@"
        return 0
    fi
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    if ((${#missing[@]} == 0)); then
        return 0
    fi
    if ((EUID != 0)); then
        echo "missing packages (install them as root): ${missing[*]}" >&2
        exit 2
    fi
    if ! { apt_get update -qq && apt_get install -y -qq --no-install-recommends "${missing[@]}"; }; then
        echo "installing ${missing[*]} failed" >&2
        explain_install_failure "${missing[@]}"
        exit 2
    fi
}

# add_architecture DEBARCH: let apt see the packages of another architecture
# (dpkg --add-architecture), so that they can be downloaded. Nothing of that
# architecture is installed.
add_architecture() {
    if dpkg --print-foreign-architectures | grep -qx "$1"; then
        return 0
    fi
    if ((EUID != 0)); then
        echo "apt does not know the architecture $1: run 'dpkg --add-architecture $1 && apt-get update' as root" >&2
        exit 2
    fi
    dpkg --add-architecture "$1"
    apt_get update -qq
}

# fetch_target_packages DEBARCH DIR PACKAGE...: download the Debian packages
# of the other architecture DEBARCH (apt-get download) and unpack them into
# DIR, a small sysroot that the cross build links against and that qemu
# loads the libraries from. Nothing is installed, so the host's packages can
# be of other versions than the target's (Debian's security archive does not
# build every architecture, so they often are). Absolute symbolic links
# inside the packages are pointed into DIR. Done again only when the
# candidate versions change. In list mode only print "fetch PKG:DEBARCH".
fetch_target_packages() {
    local debarch=$1 dir=$2 pkg deb link target versions
    shift 2
    if [[ ${mode:-all} == list ]]; then
        printf "fetch %s:$debarch\n" "$@"
        return 0
    fi
    add_architecture "$debarch"
    versions=$(apt-cache policy "${@/%/:$debarch}" | awk '/^[^ ]/ { name = $1 } /Candidate:/ { print name, $2 }')
    if [[ -f $dir/.versions && $(<"$dir/.versions") == "$versions" ]]; then
        return 0
    fi
    echo "fetching $* for $debarch into $dir"
    rm -rf -- "$dir" && mkdir -p -- "$dir/.debs"
    if ! (cd -- "$dir/.debs" && apt_get download -qq -o APT::Sandbox::User=root "${@/%/:$debarch}"); then
        echo "cannot download ${*/%/:$debarch}" >&2
        exit 2
    fi
    for deb in "$dir"/.debs/*.deb; do
        dpkg-deb -x "$deb" "$dir"
    done
    while IFS= read -r -d '' link; do
        target=$(readlink -- "$link")
        if [[ $target == /* ]]; then
            ln -sfn -- "$dir$target" "$link"
        fi
    done < <(find "$dir" -type l -print0)
    printf '%s\n' "$versions" >"$dir/.versions"
}
