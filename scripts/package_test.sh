#!/usr/bin/env bash
# The installation and the Debian package of a configured, built tree (the
# argument): `cmake --install` into a staging root lays out every file,
# `cpack -G DEB` packs them with their dependencies, the policy holds the
# helper's four actions, each for administrators only, the package's
# scripts enable nothing, and the unpacked executable runs.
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
    $p/share/polkit-1/actions/com.quellmark.korvane.helper.policy; do
  [ -f "$work/stage/$file" ] || fail "cmake --install laid out no $file"
done
[ "$(readlink "$work/stage/$p/bin/korvane")" = ../lib/korvane/korvane ] ||
  fail "usr/bin/korvane is no link to the executable"
grep -qx "ExecStart=$prefix/lib/korvane/korvane --service" \
  "$work/stage/$p/lib/systemd/system/korvane.service" || fail "the unit runs no system-wide service"
grep -q '^MimeType=.*x-scheme-handler/korvane;x-scheme-handler/korvane-assist;' \
  "$work/stage/$p/share/applications/korvane.desktop" || fail "the desktop entry lacks the schemes"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/pkg/korvane_*.deb)"
[ -n "$deb" ] || fail "no package"
dpkg-deb -c "$deb" >"$work/contents"
for file in ./$p/lib/korvane/korvane ./$p/lib/korvane/strings/en.strings \
    ./$p/lib/systemd/system/korvane.service ./$p/share/applications/korvane.desktop \
    ./$p/share/polkit-1/actions/com.quellmark.korvane.helper.policy; do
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
echo "package $(basename "$deb"): $(wc -l <"$work/contents") entries, korvane --version $ran"
