#!/usr/bin/env bash
# Makes the five Debian packages from a build folder with its own install rules, unpacks them
# into a scratch root and tries what they hold as an installed system would; lintian checks
# them when it is installed (vtrd-systemd-test.sh runs vtrd's under systemd):
#   package-test.sh BUILD_DIR VERSION LICENSE_FILE
# Needs cpack, dpkg-dev (dpkg-shlibdeps), file, man-db, desktop-file-utils and systemd
# (systemd-analyze), and lintian (test.sh installs them).
set -euo pipefail
export LC_ALL=C

if [ $# -ne 3 ]; then
    echo "usage: $0 BUILD_DIR VERSION LICENSE_FILE" >&2
    exit 2
fi
build=$1 version=$2 license=$3
source=$(cd "$(dirname "$0")/../.." && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in cpack dpkg-deb dpkg-shlibdeps file man desktop-file-validate systemd-analyze; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (run ./test.sh to install it)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vtr-package-test.XXXXXX")
lintian_pid=
trap '[ -z "$lintian_pid" ] || kill "$lintian_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
root=$scratch/root

# The packages, as scripts/package.sh makes them but from this build.
if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/debs" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
# lintian takes a while: it reads the packages while the rest is tried.
if command -v lintian >/dev/null; then
    lintian --display-info "$scratch"/debs/*.deb >"$scratch/lintian.out" 2>"$scratch/lintian.err" &
    lintian_pid=$!
else
    echo "lintian is not installed: the packages are not checked by it" >&2
fi

arch=$(dpkg --print-architecture)
for package in vtrtool vtrctl vtrsim vtrd vtrtool-common; do
    [ "$package" = vtrtool-common ] && deb_arch=all || deb_arch=$arch
    deb=$scratch/debs/${package}_${version}_${deb_arch}.deb
    if [ ! -f "$deb" ]; then
        fail "no package $deb"; ls "$scratch/debs" >&2; continue
    fi
    dpkg-deb -x "$deb" "$root"
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$scratch/$package.files"
    dpkg-deb -f "$deb" Depends >"$scratch/$package.depends"
    dpkg-deb -I "$deb" conffiles >"$scratch/$package.conffiles" 2>/dev/null || true
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    [[ $maintainer =~ ^[^\<]+\ \<[^@\<\>]+@[^@\<\>]+\>$ ]] ||
        fail "$package: the maintainer has no e-mail address: $maintainer"
    doc=$root/usr/share/doc/$package
    cmp -s "$license" "$doc/copyright" || fail "$package: $doc/copyright is not the LICENSE file"
    # A native package's changelog, in Debian's format, with an entry for this version.
    changelog=$(gzip -dc "$doc/changelog.gz" 2>/dev/null || true)
    head -n 1 <<<"$changelog" | grep -Eq "^vtrtool \($version\) [a-z]+; urgency=[a-z]+$" ||
        fail "$package: $doc/changelog.gz has no entry for $version"
done

# What each package holds: PACKAGE PATH per row.
while read -r package path; do
    grep -qx "$path" "$scratch/$package.files" || fail "$package does not hold $path"
done <<'EOF'
vtrtool /usr/bin/VtrTool
vtrtool /usr/share/applications/vtrtool.desktop
vtrtool /usr/share/icons/hicolor/scalable/apps/vtrtool.svg
vtrctl /usr/bin/vtrctl
vtrctl /usr/share/man/man1/vtrctl.1.gz
vtrctl /usr/share/bash-completion/completions/vtrctl
vtrsim /usr/bin/vtrsim
vtrsim /usr/share/man/man1/vtrsim.1.gz
vtrtool /usr/share/man/man1/VtrTool.1.gz
vtrtool-common /etc/vtrtool/vtrtool.ini
vtrd /usr/sbin/vtrd
vtrd /usr/share/man/man8/vtrd.8.gz
vtrd /usr/lib/systemd/system/vtrd.service
vtrd /usr/lib/sysusers.d/vtrd.conf
vtrd /etc/vtrtool/vtrd.ini
EOF
grep -qx /usr/share/doc/vtrd/examples/vtrd-alerts.yml "$scratch/vtrd.files" ||
    fail "vtrd does not hold the example vtrd-alerts.yml"
# The example settings are the administrator's to edit: conffiles, which upgrades keep.
for conffile in vtrtool-common:/etc/vtrtool/vtrtool.ini vtrd:/etc/vtrtool/vtrd.ini; do
    package=${conffile%%:*}
    grep -qx "${conffile#*:}" "$scratch/$package.conffiles" ||
        fail "$package does not list ${conffile#*:} as a conffile: $(cat "$scratch/$package.conffiles")"
done
if [ -x "$build/tools/fence_vtr/fence_vtr" ]; then
    grep -qx /usr/sbin/fence_vtr "$scratch/vtrctl.files" || fail "vtrctl does not hold /usr/sbin/fence_vtr"
    grep -qx /usr/share/man/man8/fence_vtr.8.gz "$scratch/vtrctl.files" ||
        fail "vtrctl does not hold fence_vtr.8"
    pages="VtrTool.1 vtrctl.1 vtrsim.1 vtrd.8 fence_vtr.8"
else
    pages="VtrTool.1 vtrctl.1 vtrsim.1 vtrd.8"
fi
# Each program is in one package only.
shared=$(sort "$scratch"/*.files | grep -v '/$' | uniq -d)
[ -z "$shared" ] || fail "in more than one package: $shared"

# Library dependencies found by dpkg-shlibdeps: the command line must not pull in the window
# system.
depends_on() { grep -Eq "(^|, )$2( |,|$)" "$scratch/$1.depends"; }
for library in libqt6core6 libqt6network6 libssl3; do
    depends_on vtrctl "$library" || fail "vtrctl does not depend on $library: $(cat "$scratch/vtrctl.depends")"
done
for library in libqt6widgets6 libqt6gui6; do
    for package in vtrctl vtrsim vtrd; do
        ! depends_on "$package" "$library" || fail "$package depends on $library"
    done
done
depends_on vtrd libqt6httpserver6 || fail "vtrd does not depend on libqt6httpserver6"

for library in libqt6widgets6 qt6-qpa-plugins; do
    depends_on vtrtool "$library" || fail "vtrtool does not depend on $library"
done
# Every program reads the installation settings of vtrtool-common.
for package in vtrtool vtrctl vtrsim vtrd; do
    depends_on "$package" "vtrtool-common \\(= $version\\)" ||
        fail "$package does not depend on vtrtool-common (= $version): $(cat "$scratch/$package.depends")"
done

# The programs start from the unpacked root, with the libraries of the system, and say nothing
# on stderr even without XDG_RUNTIME_DIR (as for root in a plain shell).
mkdir -m 0700 "$scratch/tmp"
run_installed() {
    local expect=$1
    shift
    local out err status=0
    out=$(env -u XDG_RUNTIME_DIR -u VTRTOOL_SETTINGS TMPDIR="$scratch/tmp" QT_QPA_PLATFORM=offscreen \
        "$@" 2>"$scratch/stderr") || status=$?
    err=$(cat "$scratch/stderr")
    [ "$status" -eq 0 ] || fail "$* exited with $status: $err"
    [ -z "$err" ] || fail "$* wrote to stderr: $err"
    [[ $out == *"$expect"* ]] || fail "$* did not print \"$expect\": $out"
}
run_installed "vtrctl $version" "$root/usr/bin/vtrctl" --version
run_installed "Usage: vtrsim" "$root/usr/bin/vtrsim" --help
run_installed "--settings" "$root/usr/bin/VtrTool" --help
run_installed "VtrTool $version" "$root/usr/bin/VtrTool" --version
run_installed "vtrd $version" "$root/usr/sbin/vtrd" --version

# The manual pages: groff reads them without a warning; each says where the settings and the
# device list are, has examples, and refers only to pages that are installed; vtrctl's has
# every verb.
for page in $pages; do
    name=${page%.*}
    file=$root/usr/share/man/man${page##*.}/$page.gz
    text=$(MANPAGER=cat MANWIDTH=80 man --warnings -l "$file" 2>"$scratch/man.err") ||
        fail "man -l $page.gz failed"
    [ ! -s "$scratch/man.err" ] || fail "man -l $page.gz: $(cat "$scratch/man.err")"
    for heading in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT EXAMPLES "SEE ALSO"; do
        grep -qx "$heading" <<<"$text" || fail "$page has no $heading"
    done
    grep -Eq "^ +$name +- +[a-z]" <<<"$text" || fail "$page has no summary line"
    grep -q -- "--settings" <<<"$text" || fail "$page does not describe --settings"
    for said in /etc/vtrtool/vtrtool.ini XDG_CONFIG_HOME/vtrtool/vtrtool.ini VTRTOOL_SETTINGS \
        XDG_DATA_HOME/vtrtool/VtrList.vtrData deviceListPath; do
        grep -q "$said" <<<"$text" || fail "$page does not mention $said"
    done
    see_also=$(awk '/^SEE ALSO$/ { on = 1; next } on && /^[A-Z]/ { exit } on' <<<"$text" |
        grep -Eo '[A-Za-z_]+\([0-9]\)' || true)
    [ -n "$see_also" ] || fail "$page refers to no other page"
    for other in $see_also; do
        other_name=${other%(*} other_section=${other#*(}
        other_section=${other_section%)}
        [ -f "$root/usr/share/man/man$other_section/$other_name.$other_section.gz" ] ||
            fail "$page refers to $other, which is not installed"
        [ "$other_name.$other_section" != "$page" ] || fail "$page refers to itself"
    done
done
# vtrd's page has its own sections, every request and every [vtrd] key of the README's tables
# (from which it is made), and the example /etc/vtrtool/vtrd.ini shows every key.
manual=$(MANPAGER=cat MANWIDTH=200 man -l "$root/usr/share/man/man8/vtrd.8.gz" 2>/dev/null)
for heading in OPTIONS CONFIGURATION SIGNALS; do
    grep -qx "$heading" <<<"$manual" || fail "vtrd.8 has no $heading"
done
readme_column() {
    awk -F'|' -v first="$1" '
        /^## / { inside = ($0 == "## Service"); next }
        inside && $2 ~ "^ *" first " *$" { table = 1; next }
        table && /^\|[-| ]+$/ { next }
        table && /^\|/ { cell = $2; gsub(/[ `]/, "", cell); print cell; next }
        table { exit }' "$source/README.md"
}
requests=$(readme_column Request | sed 's/^\(GET\|POST\)/& /')
[ "$(wc -l <<<"$requests")" -ge 7 ] || fail "the README's table of requests has too few rows: $requests"
while read -r request; do
    grep -qF -- "$request" <<<"$manual" || fail "vtrd.8 does not describe $request"
done <<<"$requests"
service_keys=$(readme_column Key)
[ "$(wc -w <<<"$service_keys")" -ge 4 ] || fail "the README's table of [vtrd] keys has too few rows"
for key in $service_keys; do
    grep -Eq "^ +$key( |$)" <<<"$manual" || fail "vtrd.8 does not describe the key $key"
    awk '/^\[vtrd\]$/ { on = 1; next } /^\[/ { on = 0 } on' "$root/etc/vtrtool/vtrd.ini" |
        grep -Eq "^;?$key *=" || fail "/etc/vtrtool/vtrd.ini does not show the key $key"
done

verbs=$("$root/usr/bin/vtrctl" --help | awk '/^Verbs:$/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
[ "$(wc -w <<<"$verbs")" -ge 10 ] || fail "vtrctl --help lists too few verbs: $verbs"
manual=$(MANPAGER=cat MANWIDTH=80 man -l "$root/usr/share/man/man1/vtrctl.1.gz" 2>/dev/null)
for verb in $verbs; do
    grep -q "^   vtrctl $verb\$" <<<"$manual" || fail "vtrctl.1 has no section for $verb"
done

# The completion, sourced as bash-completion does: WORDS... -> the words offered (VERBS: the
# verbs vtrctl --help lists).
completion=$root/usr/share/bash-completion/completions/vtrctl
verb_list=$(tr '\n' ' ' <<<"$verbs")
verb_list=${verb_list% }
while IFS='|' read -r words expected; do
    expected=${expected//VERBS/$verb_list}
    # shellcheck disable=SC2086
    offered=$(bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
                       _vtrctl; echo "${COMPREPLY[*]}"' _ "$completion" $words "") ||
        fail "completion of \"$words\" failed"
    [ "$offered" = "$expected" ] || fail "completion of \"$words\": \"$offered\", expected \"$expected\""
done <<'EOF'
vtrctl|VERBS help --help --settings --version
vtrctl --settings demo.ini|VERBS help --help --settings --version
vtrctl devices|list add remove clear import
vtrctl devices list|
vtrctl status -u|
vtrctl help|VERBS
EOF
offered=$(bash -c 'source "$1"; COMP_WORDS=(vtrctl status --js); COMP_CWORD=2; _vtrctl; echo "${COMPREPLY[*]}"' _ "$completion")
[ "$offered" = "--json --json-lines" ] || fail "completion of \"vtrctl status --js\": \"$offered\""
# Every verb's options are offered for it.
for verb in $verbs; do
    options=$("$root/usr/bin/vtrctl" "$verb" --help | awk '/^Options:$/ { on = 1; next } on && /^$/ { exit }
        on && /^  -/ { for (i = 1; i <= NF; i++) if ($i ~ /^--?[a-z]/) { sub(/,$/, "", $i); print $i } }')
    offered=$(bash -c 'source "$1"; COMP_WORDS=(vtrctl "$2" -); COMP_CWORD=2; _vtrctl; echo " ${COMPREPLY[*]} "' \
        _ "$completion" "$verb")
    for option in $options; do
        [[ $offered == *" $option "* ]] || fail "completion of \"vtrctl $verb -\" lacks $option"
    done
done

desktop-file-validate "$root/usr/share/applications/vtrtool.desktop" || fail "vtrtool.desktop is not valid"

# The example settings change nothing as shipped, and each key it shows, set to the value shown,
# is accepted by the programs.
example=$root/etc/vtrtool/vtrtool.ini
grep -Eq '^[A-Za-z]+ *=' "$example" && fail "the example settings set a key: $(grep -E '^[A-Za-z]+ *=' "$example")"
sed -E 's/^;([A-Za-z]+ = .+)$/\1/' "$example" >"$scratch/uncommented.ini"
keys=$(grep -Ec '^;[A-Za-z]+ =' "$example" || true)
[ "$keys" -ge 10 ] || fail "the example settings show only $keys keys"
run_installed "" "$root/usr/bin/vtrctl" --settings "$scratch/uncommented.ini" new Vtr-U15 \
    -o "$scratch/example.vtrcfg"

# The same for vtrd's settings: with every key that shows a value set to it, vtrctl reads them.
sed -E 's/^;([A-Za-z]+ = .+)$/\1/' "$root/etc/vtrtool/vtrd.ini" >"$scratch/uncommented-vtrd.ini"
run_installed "tlsCertificate" "$root/usr/bin/vtrctl" --settings "$scratch/uncommented-vtrd.ini" config

# vtrd's unit runs the installed program on the installed settings; systemd's own review of its
# hardening (printed) rates its exposure low.
unit=$root/usr/lib/systemd/system/vtrd.service
grep -qx 'ExecStart=/usr/sbin/vtrd --settings /etc/vtrtool/vtrd.ini' "$unit" ||
    fail "vtrd.service does not run /usr/sbin/vtrd --settings /etc/vtrtool/vtrd.ini: $(grep ExecStart "$unit")"
exposure=$(systemd-analyze security --offline=yes --root="$root" vtrd.service 2>&1 |
    sed -n 's/^.*Overall exposure level for vtrd.service: \([0-9.]*\).*$/\1/p')
echo "systemd-analyze security: exposure of vtrd.service ${exposure:-unknown}"
awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }' ||
    fail "vtrd.service: exposure ${exposure:-unknown} (more than 2.0): $(systemd-analyze security --offline=yes --root="$root" vtrd.service 2>&1 | grep -v '✓')"

# A plain install writes the example too, but never over the administrator's own file.
stage=$scratch/stage
DESTDIR=$stage cmake --install "$build" --component common >/dev/null ||
    fail "cmake --install --component common failed"
cmp -s "$example" "$stage/etc/vtrtool/vtrtool.ini" ||
    fail "cmake --install did not write /etc/vtrtool/vtrtool.ini as the package holds it"
echo "devicePort = 24555" >>"$stage/etc/vtrtool/vtrtool.ini"
cp "$stage/etc/vtrtool/vtrtool.ini" "$scratch/edited.ini"
DESTDIR=$stage cmake --install "$build" --component common >/dev/null ||
    fail "cmake --install --component common failed over an edited file"
cmp -s "$scratch/edited.ini" "$stage/etc/vtrtool/vtrtool.ini" ||
    fail "cmake --install replaced an edited /etc/vtrtool/vtrtool.ini"

# Every program calls the fortified functions of the C library (lintian counts only some of them:
# packaging/lintian/ says where that is not enough).
for program in usr/bin/VtrTool usr/bin/vtrctl usr/bin/vtrsim usr/sbin/fence_vtr; do
    [ -f "$root/$program" ] || continue
    # Read whole first: grep -q ending the pipe early would fail nm under pipefail.
    symbols=$(nm -D --undefined-only "$root/$program")
    grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" ||
        fail "/$program calls no fortified function: is it built with -D_FORTIFY_SOURCE?"
done

# lintian: no error, no warning, and none of the hardening Debian builds with missing.
if [ -n "$lintian_pid" ]; then
    status=0
    wait "$lintian_pid" || status=$?
    # 1 when it reports errors, which its output below shows; more is a failure of lintian itself.
    [ "$status" -le 1 ] || fail "lintian failed ($status): $(cat "$scratch/lintian.err")"
    lintian_pid=
    reported=$(grep -E '^[EW]: |^I: [^ ]+ hardening-no-(relro|pie|bindnow|fortify-functions)' \
        "$scratch/lintian.out" || true)
    [ -z "$reported" ] || fail "lintian:"$'\n'"$reported"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "vtrtool, vtrctl, vtrsim, vtrd and vtrtool-common $version: packages made, unpacked and tried"
