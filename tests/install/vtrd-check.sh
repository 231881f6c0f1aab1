#!/usr/bin/env bash
# Inside the container of vtrd-systemd-test.sh, as root once the system is up: drives the vtrd
# package's service as an administrator would, on the example settings, and writes "ok" or the
# first failure to /vtrd-check.result. Every wait is bounded; everything started is stopped.
set -uo pipefail
export LC_ALL=C
url=http://127.0.0.1:16421
settings=/etc/vtrtool/vtrd.ini
say() { echo "vtrd-check: $*"; }
fail() {
    say "FAIL: $*"
    journalctl -u vtrd --no-pager -n 40 | sed 's/^/vtrd-check: journal: /'
    echo "$*" >/vtrd-check.result
    exit 1
}
# Waits up to 30 s for COMMAND to succeed.
wait_for() {
    local i
    for ((i = 0; i < 60; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.5
    done
    return 1
}
healthy() { curl -fsS --max-time 5 "$url/healthz"; }

# Installed and enabled by the package; started at boot.
[ "$(systemctl is-enabled vtrd)" = enabled ] || fail "vtrd.service is not enabled"
wait_for healthy || fail "no answer on $url/healthz after the boot"
[ "$(systemctl is-active vtrd)" = active ] || fail "vtrd.service is not active"
say "started at boot: $(healthy)"

verify=$(systemd-analyze verify vtrd.service 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
say "systemd-analyze verify: clean"

# Runs as its own user, and its folders are that user's alone.
pid=$(systemctl show -p MainPID --value vtrd)
user=$(stat -c %U "/proc/$pid")
[ "$user" = vtrd ] || fail "vtrd runs as $user"
for folder in /var/lib/vtrd:700 /var/log/vtrd:750; do
    owned=$(stat -c '%U %a' "${folder%:*}") || fail "no ${folder%:*}"
    [ "$owned" = "vtrd ${folder#*:}" ] || fail "${folder%:*} is $owned, not vtrd ${folder#*:}"
done
for capability in CapEff CapBnd; do
    value=$(awk -v c="$capability:" '$1 == c { print $2 }' "/proc/$pid/status")
    [ "$value" = 0000000000000000 ] || fail "vtrd has capabilities: $capability $value"
done

# A simulated bar on a loopback address, added to the service's list as its user, the way the
# manual page says; the restarted service serves it.
vtrsim --device address=127.0.0.2,name=Rack2,outlets=1234 --device address=127.0.0.3,name=Lab \
    >/tmp/vtrsim.log 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null' EXIT
wait_for bash -c 'exec 3<>/dev/tcp/127.0.0.2/13131' || fail "vtrsim does not listen: $(cat /tmp/vtrsim.log)"
add_bar() {
    local added
    added=$(VTR_PASSWORD=setup runuser -u vtrd -- vtrctl --settings "$settings" devices add "$1" \
        "$2" -u admin --save-password 2>&1) || fail "vtrctl devices add $1 as vtrd: $added"
}
add_bar "Rack 2" 127.0.0.2
systemctl restart vtrd || fail "systemctl restart vtrd"
wait_for healthy || fail "no answer after the restart"
bars=$(curl -fsS --max-time 10 "$url/api/v1/bars") || fail "GET /api/v1/bars failed"
[[ $bars == *'"Rack 2"'* ]] || fail "GET /api/v1/bars does not list Rack 2: $bars"
answer=$(curl -fsS --max-time 60 -X POST "$url/api/v1/bars/Rack%202/outlets/2/on?wait=1") ||
    fail "switching outlet 2 of Rack 2 on failed: $answer"
say "switched through the service: $answer"
grep -q '"action"' /var/log/vtrd/audit.log 2>/dev/null ||
    fail "the audit log /var/log/vtrd/audit.log has no action: $(cat /var/log/vtrd/audit.log 2>&1)"

# Reload: the same process goes on serving, with the bar added since.
pid=$(systemctl show -p MainPID --value vtrd)
add_bar Lab 127.0.0.3
systemctl reload vtrd || fail "systemctl reload vtrd"
lists_lab() { curl -fsS --max-time 5 "$url/api/v1/bars" | grep -q '"Lab"'; }
wait_for lists_lab || fail "the bar added before the reload is not served"
[ "$(systemctl is-active vtrd)" = active ] || fail "vtrd.service is not active after the reload"
[ "$(systemctl show -p MainPID --value vtrd)" = "$pid" ] ||
    fail "vtrd was restarted by the reload (process $pid ended)"
said_reloaded() { journalctl -u vtrd --no-pager -o cat | grep -q '^vtrd: reloaded: 2 bars$'; }
wait_for said_reloaded || fail "vtrd did not say it reloaded 2 bars"
say "reloaded: process $pid still serving"

# A tokens file as the manual page makes it: the sandboxed service reads it, and asks for tokens.
install -o vtrd -g vtrd -m 0600 /dev/null /etc/vtrtool/vtrd.tokens
echo "ops operate s3cret-token" >/etc/vtrtool/vtrd.tokens
sed -i 's|^;tokensFile = /etc/vtrtool/vtrd.tokens$|tokensFile = /etc/vtrtool/vtrd.tokens|' "$settings"
grep -qx 'tokensFile = /etc/vtrtool/vtrd.tokens' "$settings" || fail "$settings shows no tokensFile to set"
systemctl restart vtrd || fail "systemctl restart vtrd with a tokens file"
wait_for healthy || fail "no answer with a tokens file: $(journalctl -u vtrd -n 5 --no-pager -o cat)"
refused=$(curl -s --max-time 10 -o /dev/null -w '%{http_code}' "$url/api/v1/whoami")
[ "$refused" = 401 ] || fail "GET /api/v1/whoami without a token: $refused, expected 401"
whoami=$(curl -fsS --max-time 10 -H "Authorization: Bearer s3cret-token" "$url/api/v1/whoami") ||
    fail "GET /api/v1/whoami with the token failed"
[[ $whoami == *'"ops"'* ]] || fail "GET /api/v1/whoami with the token: $whoami"
say "tokens file read: $whoami"

# TLS with the files where the example settings name them, the key readable by vtrd alone.
install -o vtrd -g vtrd -m 0644 /root/tls/vtrd.crt /etc/vtrtool/vtrd.crt
install -o vtrd -g vtrd -m 0600 /root/tls/vtrd.key /etc/vtrtool/vtrd.key
sed -i -E 's#^;(tls(Certificate|Key) = /etc/vtrtool/vtrd\.(crt|key))$#\1#' "$settings"
[ "$(grep -Ec '^tls(Certificate|Key) = ' "$settings")" = 2 ] || fail "$settings shows no TLS files to set"
systemctl restart vtrd || fail "systemctl restart vtrd with TLS"
url=https://127.0.0.1:16421
export CURL_CA_BUNDLE=/root/tls/vtrd.crt
wait_for healthy || fail "no answer over TLS: $(journalctl -u vtrd -n 5 --no-pager -o cat)"
! curl -fsS --max-time 5 http://127.0.0.1:16421/healthz >/dev/null 2>&1 || fail "still answering in the clear"
say "serving over TLS"

# Stop: within the unit's bound, ending cleanly.
before=$(date +%s)
systemctl stop vtrd || fail "systemctl stop vtrd"
took=$(($(date +%s) - before))
[ "$(systemctl show -p Result --value vtrd)" = success ] ||
    fail "vtrd did not end cleanly: $(systemctl show -p Result -p ExecMainStatus vtrd | tr '\n' ' ')"
! healthy 2>/dev/null || fail "still answering after the stop"
say "stopped in $took s"

# The package's own scripts: an upgrade (the same package again) restarts a running service and
# keeps an administrator's "disable"; removing stops it; purging takes its folders and settings.
systemctl start vtrd || fail "systemctl start vtrd"
wait_for healthy || fail "no answer after the start"
pid=$(systemctl show -p MainPID --value vtrd)
systemctl disable vtrd 2>/dev/null || fail "systemctl disable vtrd"
dpkg -i /root/vtrd.deb >/tmp/dpkg.log 2>&1 || fail "dpkg -i over the installed package: $(cat /tmp/dpkg.log)"
wait_for healthy || fail "no answer after the upgrade"
[ "$(systemctl show -p MainPID --value vtrd)" != "$pid" ] || fail "the upgrade did not restart vtrd"
[ "$(systemctl is-enabled vtrd)" = disabled ] || fail "the upgrade enabled vtrd again"
grep -qx 'tokensFile = /etc/vtrtool/vtrd.tokens' "$settings" || fail "the upgrade replaced the edited $settings"
dpkg --remove vtrd >/tmp/dpkg.log 2>&1 || fail "dpkg --remove vtrd: $(cat /tmp/dpkg.log)"
[ "$(systemctl is-active vtrd)" != active ] || fail "vtrd still runs after its removal"
[ -d /var/lib/vtrd ] || fail "the removal took /var/lib/vtrd"
dpkg --purge vtrd >/tmp/dpkg.log 2>&1 || fail "dpkg --purge vtrd: $(cat /tmp/dpkg.log)"
for gone in /var/lib/vtrd /var/log/vtrd /etc/vtrtool/vtrd.ini; do
    [ ! -e "$gone" ] || fail "$gone is left after the purge"
done
say "upgraded, removed and purged"

# Nothing in the journal that a clean run would not say.
warnings=$(journalctl -u vtrd --no-pager -o cat | grep -Ei 'warning|QStandardPaths|seccomp|denied' || true)
[ -z "$warnings" ] || fail "the journal of vtrd has warnings: $warnings"
echo ok >/vtrd-check.result
say "all checks passed"
