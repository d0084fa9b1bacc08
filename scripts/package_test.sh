#!/usr/bin/env bash
# The installation and the Debian package of a configured, built tree (the
# argument): `cmake --install` into a staging root lays out every file,
# `cpack -G DEB` packs them with their dependencies, the policy holds the
# helper's four actions, each for administrators only, the service's unit
# keeps its sandbox, the package's scripts enable nothing, the desktop
# entry passes desktop-file-validate, the manual page holds every option of
# `korvane --help`, the copyright file and changelog are where Debian keeps
# them, CMake's project version is the program's, and the unpacked
# executable runs.
set -euo pipefail
build="$(realpath "${1:?build directory}")"
work="$(mktemp -d /tmp/korvane-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The tree's prefix (/usr unless its configuration chose another).
prefix="$(sed -n 's|^CMAKE_INSTALL_PREFIX:PATH=||p' "$build/CMakeCache.txt")"
p="${prefix#/}"

DESTDIR="$work/stage" cmake --install "$build" >/dev/null
for file in $p/lib/korvane/korvane $p/lib/korvane/strings/en.strings \
    $p/lib/systemd/system/korvane.service $p/share/applications/korvane.desktop \
    $p/share/mime/packages/korvane.xml $p/share/icons/hicolor/scalable/apps/korvane.svg \
    $p/share/polkit-1/actions/com.quellmark.korvane.helper.policy \
    $p/share/man/man1/korvane.1.gz $p/share/doc/korvane/copyright \
    $p/share/doc/korvane/changelog.gz; do
  [ -f "$work/stage/$file" ] || fail "cmake --install laid out no $file"
done
[ "$(readlink "$work/stage/$p/bin/korvane")" = ../lib/korvane/korvane ] ||
  fail "usr/bin/korvane is no link to the executable"
grep -qx "ExecStart=$prefix/lib/korvane/korvane --service" \
  "$work/stage/$p/lib/systemd/system/korvane.service" || fail "the unit runs no system-wide service"
# The unit's sandbox: each setting the service keeps, and systemd's own
# measure of what is left open.
unit="$work/stage/$p/lib/systemd/system/korvane.service"
for setting in NoNewPrivileges=yes ProtectSystem=full ReadWritePaths=/etc/korvane PrivateTmp=yes \
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK" LockPersonality=yes \
    MemoryDenyWriteExecute=yes ProtectKernelTunables=yes ProtectKernelModules=yes; do
  grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
done
if command -v systemd-analyze >/dev/null; then
  systemd-analyze security --offline=yes --threshold=72 "$unit" >"$work/security.log" 2>&1 ||
    { cat "$work/security.log" >&2; fail "the unit's exposure rose above 7.2"; }
fi
grep -q '^MimeType=.*x-scheme-handler/korvane;x-scheme-handler/korvane-assist;' \
  "$work/stage/$p/share/applications/korvane.desktop" || fail "the desktop entry lacks the schemes"
desktop-file-validate "$work/stage/$p/share/applications/korvane.desktop" ||
  fail "desktop-file-validate refuses the desktop entry"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/pkg/korvane_*.deb)"
[ -n "$deb" ] || fail "no package"
dpkg-deb -c "$deb" >"$work/contents"
for file in ./$p/lib/korvane/korvane ./$p/lib/korvane/strings/en.strings \
    ./$p/lib/systemd/system/korvane.service ./$p/share/applications/korvane.desktop \
    ./$p/share/polkit-1/actions/com.quellmark.korvane.helper.policy \
    ./$p/share/man/man1/korvane.1.gz ./$p/share/doc/korvane/copyright \
    ./$p/share/doc/korvane/changelog.gz; do
  grep -q " $file\$" "$work/contents" || fail "the package lacks $file"
done
grep -q " ./$p/bin/korvane -> ../lib/korvane/korvane\$" "$work/contents" ||
  fail "the package lacks the link in usr/bin"
[ "$(dpkg-deb -f "$deb" Package)" = korvane ] || fail "package name"
version="$(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
for wanted in pkexec systemd xdg-utils libqt6widgets6 libx11-6 libssl3 libvpx libopus0; do
  case "$depends" in *"$wanted"*) ;; *) fail "Depends lacks $wanted: $depends" ;; esac
done
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
  if [ -f "$work/control/$script" ] && grep -Eq 'systemctl|deb-systemd|enable' "$work/control/$script"; then
    fail "$script enables or starts something"
  fi
done

python3 - "$work/stage/$p/share/polkit-1/actions/com.quellmark.korvane.helper.policy" "$prefix" <<'PY'
import re, sys, xml.etree.ElementTree as tree
actions = tree.parse(sys.argv[1]).getroot().findall("action")
assert len(actions) == 4, f"{len(actions)} actions"
argv1 = set()
for action in actions:
    name = action.get("id")
    # polkit takes lower-case letters, digits, "." and "-" only.
    assert re.fullmatch(r"[a-z0-9.-]+", name), name
    for answer in ("allow_any", "allow_inactive", "allow_active"):
        assert action.find(f"defaults/{answer}").text == "auth_admin", (name, answer)
    notes = {a.get("key"): a.text for a in action.findall("annotate")}
    assert notes["org.freedesktop.policykit.exec.path"] == sys.argv[2] + "/lib/korvane/korvane", name
    argv1.add(notes["org.freedesktop.policykit.exec.argv1"])
assert len(argv1) == 4, argv1
PY

dpkg-deb -x "$deb" "$work/root"
ran="$("$work/root/$p/lib/korvane/korvane" --version)"
[ "$ran" = "$version" ] || fail "the unpacked korvane --version says '$ran', the package $version"
project="$(sed -n 's|^CMAKE_PROJECT_VERSION:STATIC=||p' "$build/CMakeCache.txt")"
[ "$project" = "$ran" ] || fail "CMake's project version is $project, korvane --version $ran"

# The changelog names the package's version; the copyright file is in
# Debian's machine-readable form.
changelog="$(gzip -dc "$work/root/$p/share/doc/korvane/changelog.gz")"
case "$changelog" in "korvane ($version) "*) ;; *) fail "the changelog does not open with $version" ;; esac
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$work/root/$p/share/doc/korvane/copyright" || fail "the copyright file's format"
# The manual page says what --help says: every option, rendered by man.
page="$work/korvane.1"
gzip -dc "$work/root/$p/share/man/man1/korvane.1.gz" >"$page"
head -n 1 "$page" | grep -q '^\.TH KORVANE 1 ' || fail "the manual page has no title line"
if command -v man >/dev/null 2>&1; then
  rendered="$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>"$work/man.err")"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warns about the page"; }
else
  rendered="$(cat "$page")"
fi
"$work/root/$p/lib/korvane/korvane" --help >"$work/help"
mapfile -t options < <(sed -n 's/^  \(--[a-z-]*\).*/\1/p' "$work/help")
[ "${#options[@]}" -gt 10 ] || fail "korvane --help lists ${#options[@]} options"
for option in "${options[@]}"; do
  grep -qF -- "$option" <<<"$rendered" || fail "the manual page lacks $option"
done
echo "package $(basename "$deb"): $(wc -l <"$work/contents") entries, korvane --version $ran"
