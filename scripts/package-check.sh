#!/usr/bin/env bash
# Builds the Debian packages from a clean clone of HEAD, runs lintian,
# installs them on this machine, checks what a user meets, then removes them
# and checks that nothing but the per-user folder is left.  Needs root (apt)
# and changes the machine's installed packages: not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
export DEBIAN_FRONTEND=noninteractive

step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

step "tools for building and checking"
apt-get install -y --no-install-recommends \
  build-essential devscripts equivs lintian desktop-file-utils appstream \
  xvfb xauth x11-utils imagemagick man-db >/dev/null

work=$(mktemp -d /tmp/kalvero-package.XXXXXX)
git clone -q "$repo" "$work/kalvero"
cd "$work/kalvero"

step "build dependencies (apt-get build-dep ./)"
apt-get build-dep -y ./ >/dev/null

step "dpkg-buildpackage -b -us -uc"
dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1 || { tail -60 "$work/build.log"; fail "package build"; }
cd "$work"
ls -l ./*.deb

step "lintian"
lintian --fail-on error,warning --info ./*.changes || fail "lintian"

step "install"
apt-get install -y ./kalvero_*.deb ./kalvero-tools_*.deb ./kalvero-demo-data_*.deb >/dev/null

step "command-line tools and manuals"
kalvero-batch --help | head -3
man -w kalvero-batch
man -w kvd
man -w kalvero
man -L ru -w kalvero-batch | grep -q "/ru/" || fail "no Russian manual"
kvd list /usr/share/kalvero/Data | head -3
[ -f /usr/share/bash-completion/completions/kalvero-batch ] || fail "no bash completion"

step "desktop entry and metainfo"
desktop=/usr/share/applications/example.kalvero.Kalvero.desktop
desktop-file-validate "$desktop"
appstreamcli validate --no-net /usr/share/metainfo/example.kalvero.Kalvero.metainfo.xml
grep -q '^MimeType=.*application/vnd.ms-excel' "$desktop" || fail "no MIME types"

step "the installed program under Xvfb, started as the desktop entry starts it"
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_DATA_HOME
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ %[fFuU]//')
cd "$HOME"
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "
  $exec_line &
  pid=\$!
  sleep 8
  xwininfo -root -tree | grep -i kalvero
  import -window root '$work/screenshot.png'
  kill \$pid
" || true
ls -l "$HOME/.local/share/kalvero/Data"
for city in omsk novosibirsk tomsk; do
  [ -L "$HOME/.local/share/kalvero/Data/$city.kvd" ] || fail "per-user Data lacks $city.kvd"
done
echo "screenshot: $work/screenshot.png"

step "remove"
apt-get purge -y kalvero kalvero-tools kalvero-demo-data >/dev/null
left=$(ls -d /usr/share/kalvero /usr/libexec/kalvero /usr/bin/kalvero /usr/bin/kvd /usr/bin/kalvero-batch \
  /usr/share/man/man1/kvd.1.gz /usr/share/applications/example.kalvero.Kalvero.desktop \
  /usr/share/metainfo/example.kalvero.Kalvero.metainfo.xml 2>/dev/null || true)
[ -z "$left" ] || fail "left behind: $left"
[ -d "$HOME/.local/share/kalvero" ] || fail "the per-user folder went too"
echo "removed; only the per-user folder $HOME/.local/share/kalvero remains"
echo "all package checks passed"
