#!/usr/bin/env bash
# Writes PNG pictures of the windows in known states into a folder (default
# build/ui_snapshots), from the offscreen window tests of the test build
# (build/test, as scripts/test.sh builds it). The pictures the docs show
# (docs/ui/, README.md) are refreshed from the same run. Each picture's
# window is walked as it is taken (texts, fit, screen, controls);
# KORVANE_UI_SCREEN ("1024x768") sizes the offscreen screen and leaves the
# docs' pictures alone, KORVANE_UI_NO_BUILD=1 skips the build and
# KORVANE_BUILD_DIR names another build (scripts/ui_window_walk.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/ui_snapshots}"
mkdir -p "$out"
b="${KORVANE_BUILD_DIR:-build/test}"
build() {
  if [ -z "${KORVANE_UI_NO_BUILD:-}" ]; then ninja -C "$b" -j 8 "$@" >/dev/null; fi
}
build ui_files_test ui_session_test ui_widgets_test ui_shell_test ui_settings_test ui_main_test ui_accept_test ui_overlays_test
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  "$b"/ui/session/ui_session_test --gtest_filter='session_window_snapshot.*'
# The file manager over a peer served in the test's own process.
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  "$b"/ui/files/ui_files_test --gtest_filter='file_manager_snapshot.*'
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  "$b"/ui/main/ui_main_test --gtest_filter='main_window_snapshot.*:tiles_snapshot.*:address_book_window_snapshot.*'
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  "$b"/ui/widgets/ui_widgets_test --gtest_filter='permissions_window_test.*:install_view_test.*:install_tiles.*:blur_view.*:colour_fill_view.*:password_sheet_snapshot.*'
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  "$b"/ui/settings/ui_settings_test \
  --gtest_filter='settings_window_test.snapshot_*:settings_window_test.a_global_service_*:permissions_page_test.custom_clients_*:permissions_page_test.an_unattended_password_*:about_page_test.the_about_window_*'
# Each settings page, with forced values and under the window's lock.
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  "$b"/ui/settings/ui_settings_test \
  --gtest_filter='audio_page_layout_test.snapshot_*:display_page_test.*:recording_page_test.forced_*:privacy_page_test.forced_*:vpn_page_test.*:connection_page_test.forced_*:general_page_test.switches_*:identity_page_test.desk_*:wol_page_test.*'
# The Access page with its list and enrolment sheets, the Account page
# signed out and in, the registration and reset sheets, and the account
# sheet of its own.
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  "$b"/ui/settings/ui_settings_test \
  --gtest_filter='access_page_test.interactive_*:acl_editor_test.removing_*:two_factor_sheet_test.the_qr_*:account_page_test.the_code_*:account_page_test.a_signed_in_*:register_sheet_test.the_purpose_*:register_sheet_test.the_reset_*:account_window_test.the_install_*'
# The tray runs on an X server of the test's own (Xvfb).
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" \
  "$b"/ui/shell/ui_shell_test --gtest_filter='tray.*:app_menu.*:frontend_menu_test.snapshot_*'
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  "$b"/ui/shell/ui_shell_test --gtest_filter='open_prompt_test.*'
# A real session window (the frontend, two services and the test relay) on
# an X server of the test's own.
build session_outgoing_test korvane
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" \
  "$b"/session/outgoing/session_outgoing_test --gtest_filter='main_window_relay_test.*'
# The accept window's binary runs on an X server of its own (Xvfb).
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" \
  "$b"/ui/accept/ui_accept_test --gtest_filter='accept_snapshot.*:backend_menu_snapshot.*'
# The overlays' binary too.
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" \
  "$b"/ui/overlays/ui_overlays_test --gtest_filter='overlays_snapshot.*'
KORVANE_UI_SNAPSHOTS="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  "$b"/ui/accept/ui_accept_test --gtest_filter='support_queue_snapshot.*'
ls -l "$out"/*.png
# A walk on a screen of its own size makes no pictures for the docs.
if [ -n "${KORVANE_UI_SCREEN:-}" ]; then exit 0; fi
for picture in docs/ui/*.png; do
  name=$(basename "$picture")
  if [ -f "$out/$name" ]; then
    cp "$out/$name" "$picture"
  else
    echo "error: this run made no $name, which docs/ui holds" >&2
    exit 1
  fi
done
