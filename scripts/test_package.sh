#!/usr/bin/env bash
# The "package" test stage: builds KOPA as Debian would (dpkg-buildflags, no tests), installs it
# into a temporary prefix and checks every installed file, builds the .deb with CPack, runs the
# validators and lintian, then installs the package with dpkg, runs what it installed and
# removes it again. That dpkg works on a tree and a package database of its own (--instdir,
# --admindir, --log), so a kopa the machine has installed, its files and its dpkg database are
# never touched; the stage checks that they are as they were. dpkg runs as root, through sudo
# for another user (CI runs as root).
# Usage: scripts/test_package.sh [BUILD_DIR [REFERENCE_KOPA_CLI]]
#   REFERENCE_KOPA_CLI (default build/tools/kopa-cli): the installed kopa-cli must render the
#   same bytes as this one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
reference=$(realpath "${2:-build/tools/kopa-cli}")
jobs=$(nproc 2>/dev/null || echo 2)

./scripts/apt-install.sh desktop-file-utils appstream lintian dpkg-dev file man-db \
    shared-mime-info bash-completion xz-utils

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
fail() { echo "package: $*" >&2; exit 1; }
step() { echo "-- $*"; }

work=$(mktemp -d)
cleanup() { "${SUDO[@]}" rm -rf "$work"; }
trap cleanup EXIT

# dpkg refuses to run while another apt or dpkg holds its lock; wait for it to be free.
dpkg_locked() {
    local tries=0
    until "$@" 2>"$work/dpkg.err"; do
        if grep -q "lock" "$work/dpkg.err" && ((tries++ < 120)); then sleep 5; continue; fi
        cat "$work/dpkg.err" >&2
        return 1
    done
    cat "$work/dpkg.err" >&2
}

step "build with Debian's flags"
# CMake reads CFLAGS, CXXFLAGS and LDFLAGS but not CPPFLAGS, so the preprocessor flags
# (_FORTIFY_SOURCE) are added to the compiler flags, as Debian's CMake helper does.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

# What an install holds, below its prefix.
expected_files() {
    echo bin/kopa
    echo bin/kopa-cli
    echo lib/kopa/modules/kopa-video.so
    echo share/applications/kopa.desktop
    echo share/mime/packages/kopa.xml
    echo share/metainfo/io.github.kopa.Kopa.metainfo.xml
    for size in 16 22 24 32 48 64 128 256; do
        echo share/icons/hicolor/${size}x${size}/apps/kopa.png
    done
    echo share/man/man1/kopa.1.gz
    echo share/man/man1/kopa-cli.1.gz
    echo share/bash-completion/completions/kopa-cli
    for song in arcade demo shuffle; do echo share/kopa/examples/$song.ptf; done
    echo share/doc/kopa/copyright
    echo share/doc/kopa/changelog.gz
}

# Checks the tree under ROOT (an install prefix): every expected file and nothing else, the
# icons' sizes, the data files through their validators, the manual pages without warnings,
# the completion, and the installed kopa-cli against the reference.
check_tree() {
    local root=$1
    diff <(expected_files | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
        fail "$root: installed files differ from the expected list (< missing, > extra)"
    for size in 16 22 24 32 48 64 128 256; do
        file "$root/share/icons/hicolor/${size}x${size}/apps/kopa.png" |
            grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
            fail "icon ${size}x${size} is not a $size x $size RGBA PNG"
    done
    desktop-file-validate "$root/share/applications/kopa.desktop"
    appstreamcli validate --no-net "$root/share/metainfo/io.github.kopa.Kopa.metainfo.xml"
    # The song type must reach a MIME database built from the installed file alone.
    local mime="$work/mime"
    rm -rf "$mime" && mkdir -p "$mime/packages"
    cp "$root/share/mime/packages/kopa.xml" "$mime/packages/"
    XDG_DATA_HOME="$work" update-mime-database "$mime"
    grep -q "audio/x-kopa-song:\*.ptf" "$mime/globs2" || fail "*.ptf is not audio/x-kopa-song"
    for page in kopa kopa-cli; do
        local warnings
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
            "$root/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page.1: $warnings"
    done
    # The completion offers the commands after "kopa-cli " and song files after "render ".
    local offered
    offered=$(bash -c 'source /usr/share/bash-completion/bash_completion
        source "$1"; cd "$2"
        COMP_WORDS=(kopa-cli re); COMP_CWORD=1; COMP_LINE="kopa-cli re"; COMP_POINT=11
        _kopa_cli kopa-cli re kopa-cli; printf "%s\n" "${COMPREPLY[@]}" | sort | xargs
        COMP_WORDS=(kopa-cli render ""); COMP_CWORD=2; COMP_LINE="kopa-cli render "
        COMP_POINT=16; _kopa_cli kopa-cli "" render; printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' \
        _ "$root/share/bash-completion/completions/kopa-cli" "$root/share/kopa/examples")
    [ "$offered" = "$(printf 'render replay\narcade.ptf demo.ptf shuffle.ptf')" ] ||
        fail "completion offered: $offered"
    check_programs "$root/bin"
}

# The installed programs print their versions and help (kopa needs no window for that), a wrong
# option is a usage error, kopa-cli renders an installed example to the same bytes as the
# reference build, and both link with every library they need.
check_programs() {
    local bin=$1 examples=$1/../share/kopa/examples status
    [ "$("$bin/kopa" --version)" = "kopa 1.0" ] || fail "kopa --version"
    "$bin/kopa" --help | grep -q "^usage: kopa" || fail "kopa --help"
    status=0 && "$bin/kopa" --no-such-option 2>/dev/null || status=$?
    [ "$status" = 2 ] || fail "kopa --no-such-option exits $status, not 2"
    [ "$("$bin/kopa-cli" --version)" = "kopa-cli 1.0" ] || fail "kopa-cli --version"
    "$bin/kopa-cli" render "$examples/demo.ptf" "$work/installed.wav" >/dev/null
    "$reference" render "$examples/demo.ptf" "$work/reference.wav" >/dev/null
    cmp "$work/installed.wav" "$work/reference.wav" || fail "installed kopa-cli renders other bytes"
    # kopa-cli video finds its module in the installed library folder.
    "$bin/kopa-cli" video "$examples/demo.ptf" "$work/installed.mp4" --fps 1 2>/dev/null ||
        fail "installed kopa-cli video"
    [ -s "$work/installed.mp4" ] || fail "installed kopa-cli video wrote nothing"
    if ldd "$bin/kopa" "$bin/kopa-cli" "$bin/../lib/kopa/modules/kopa-video.so" | grep "not found"; then
        fail "missing libraries"
    fi
}

step "cmake --install into a temporary DESTDIR and prefix"
DESTDIR="$work/destdir" cmake --install "$build" --prefix /opt/kopa-test >/dev/null
check_tree "$work/destdir/opt/kopa-test"

step "cpack -G DEB"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kopa_*_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --field "$deb" Depends | grep -q "libsdl2" || fail "Depends is not computed from the binaries"
dpkg-deb --field "$deb" Depends | grep -q "libavformat" || fail "Depends lacks the video module's libraries"
dpkg-deb --contents "$deb" >"$work/contents"
grep -q " ./usr/bin/kopa-cli$" "$work/contents" || fail "the package has no kopa-cli"
mkdir "$work/unpacked" && dpkg-deb --extract "$deb" "$work/unpacked"
for program in kopa kopa-cli; do
    file "$work/unpacked/usr/bin/$program" | grep -q ", stripped" || fail "$program is not stripped"
done
check_tree "$work/unpacked/usr"

step "lintian"
# Every tag is shown; warnings and errors fail the stage.
lintian --display-info --pedantic --fail-on error,warning "$deb"
echo "lintian: no errors, no warnings"

# The machine's own kopa, if any: its package state and its files, to compare at the end.
host_state() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' kopa 2>/dev/null || echo "not installed"
    { dpkg-query -L kopa 2>/dev/null || true; } | sort | while read -r path; do
        if [ -f "$path" ]; then sha256sum "$path"; fi
    done
}
host_state >"$work/host-before"

# A tree of its own for dpkg, with a database that knows what the machine has installed (so
# that the package's dependencies and its files are checked against it) but no kopa and no
# triggers. The package has no maintainer scripts, so nothing runs outside the tree.
tree="$work/tree"
admin="$tree/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/available"
awk 'BEGIN { RS = ""; ORS = "\n\n" } $0 !~ /(^|\n)Package: kopa\n/' /var/lib/dpkg/status \
    >"$admin/status"
find /var/lib/dpkg/info -name '*.list' ! -name 'kopa.list' ! -name 'kopa:*.list' \
    -exec cp -t "$admin/info" {} +
private_dpkg() {
    dpkg_locked "${SUDO[@]}" dpkg --instdir="$tree" --admindir="$admin" --log="$work/dpkg.log" "$@"
}
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -cvE '^\./(control|md5sums)?$')" = 0 ] ||
    fail "the package has maintainer scripts, which would run outside the private tree"

step "dpkg -i into a private tree"
private_dpkg -i "$deb"
dpkg-query --admindir="$admin" -L kopa | sort >"$work/files"
status=$(dpkg-query --admindir="$admin" -W -f='${db:Status-Status}' kopa)
[ "$status" = installed ] || fail "after dpkg -i the status is $status"
while read -r path; do
    [ -e "$tree$path" ] || fail "$path is listed but not installed"
done <"$work/files"
check_programs "$tree/usr/bin"
man -M "$tree/usr/share/man" -w kopa >/dev/null && man -M "$tree/usr/share/man" -w kopa-cli >/dev/null ||
    fail "man cannot find the pages"
# What Debian's triggers do with the package's files: the song type in the MIME database and
# the menu entry's association in the desktop database.
XDG_DATA_DIRS="$tree/usr/share" update-mime-database "$tree/usr/share/mime"
[ -f "$tree/usr/share/mime/audio/x-kopa-song.xml" ] || fail "the MIME database lacks audio/x-kopa-song"
update-desktop-database "$tree/usr/share/applications"
grep -q "audio/x-kopa-song=kopa.desktop" "$tree/usr/share/applications/mimeinfo.cache" ||
    fail "the desktop database does not open songs with kopa.desktop"

step "dpkg -r from the private tree"
"${SUDO[@]}" rm -rf "$tree/usr/share/mime" "$tree/usr/share/applications/mimeinfo.cache"
private_dpkg -r kopa
status=$(dpkg-query --admindir="$admin" -W -f='${db:Status-Status}' kopa 2>/dev/null || true)
[ "$status" = "not-installed" ] || [ -z "$status" ] || fail "after dpkg -r the status is $status"
while read -r path; do
    if [ -f "$tree$path" ] || [ -L "$tree$path" ]; then fail "$path is left after dpkg -r"; fi
done <"$work/files"
left=$(cd "$tree" && find . -path ./var -prune -o -type f -print)
[ -z "$left" ] || fail "files left after dpkg -r: $left"

host_state >"$work/host-after"
diff "$work/host-before" "$work/host-after" || fail "the machine's own kopa changed"
echo "package: all checks passed ($deb)"
