#pragma once
// The named codes of the result categories, one list per category so that
// the enumerations and the name tables cannot drift apart. Each entry is
// (enumerator, code, name).

#define KORVANE_RESULT_CODES(X)                                           \
  X(result_unknown, 0, "result_unknown")                                  \
  X(result_success, 1, "result_success")                                  \
  X(result_quit, 2, "result_quit")                                        \
  X(result_closed, 3, "result_closed")                                    \
  X(result_timeout, 4, "result_timeout")                                  \
  X(result_aborted, 5, "result_aborted")                                  \
  X(result_invalid_state, 6, "result_invalid_state")                      \
  X(result_invalid_argument, 7, "result_invalid_argument")                \
  X(result_invalid_address, 8, "result_invalid_address")                  \
  X(result_protocol_error, 9, "result_protocol_error")                    \
  X(result_not_implemented, 10, "result_not_implemented")                 \
  X(result_relay_offline, 11, "result_relay_offline")                     \
  X(result_client_offline, 12, "result_client_offline")                   \
  X(result_terminated, 13, "result_terminated")                           \
  X(result_not_supported, 14, "result_not_supported")                     \
  X(result_proxy_login_required, 15, "result_proxy_login_required")       \
  X(result_proxy_login_failed, 16, "result_proxy_login_failed")           \
  X(result_proxy_not_found, 17, "result_proxy_not_found")                 \
  X(result_ntlm_not_supported, 18, "result_ntlm_not_supported")           \
  X(result_hash_mismatch, 19, "result_hash_mismatch")                     \
  X(result_client_offline_wakeable, 20, "result_client_offline_wakeable") \
  X(result_client_offline_waking, 21, "result_client_offline_waking")     \
  X(result_wol_no_device, 22, "result_wol_no_device")                     \
  X(result_wol_not_supported, 23, "result_wol_not_supported")             \
  X(result_outgoing_limit_reached, 26, "result_outgoing_limit_reached")   \
  X(result_limit_exceeded, 27, "result_limit_exceeded")                   \
  X(result_invalid_packet, 28, "result_invalid_packet")                   \
  X(result_no_proxy_found, 29, "result_no_proxy_found")                   \
  X(result_disabled, 30, "result_disabled")                               \
  X(result_login_required, 31, "result_login_required")                   \
  X(result_login_failed, 32, "result_login_failed")                       \
  X(result_postpone, 33, "result_postpone")                               \
  X(result_reconnect, 34, "result_reconnect")

#define KORVANE_TQNET_CODES(X)                                  \
  X(tqnet_unknown, 0, "tqnet_unknown")                          \
  X(tqnet_success, 1, "tqnet_success")                          \
  X(tqnet_invalid_ver, 2, "tqnet_invalid_ver")                  \
  X(tqnet_invalid_cid, 3, "tqnet_invalid_cid")                  \
  X(tqnet_invalid_cert, 4, "tqnet_invalid_cert")                \
  X(tqnet_invalid_alias, 5, "tqnet_invalid_alias")              \
  X(tqnet_network_error, 6, "tqnet_network_error")              \
  X(tqnet_internal_error, 7, "tqnet_internal_error")            \
  X(tqnet_conflict, 8, "tqnet_conflict")                        \
  X(tqnet_decode_error, 9, "tqnet_decode_error")                \
  X(tqnet_relay_full, 10, "tqnet_relay_full")                   \
  X(tqnet_connect_self, 11, "tqnet_connect_self")               \
  X(tqnet_invalid_zone, 12, "tqnet_invalid_zone")               \
  X(tqnet_time_limit, 13, "tqnet_time_limit")                   \
  X(tqnet_conn_limit, 14, "tqnet_conn_limit")                   \
  X(tqnet_client_limit, 15, "tqnet_client_limit")               \
  X(tqnet_closed, 16, "tqnet_closed")                           \
  X(tqnet_invalid_key, 17, "tqnet_invalid_key")                 \
  X(tqnet_not_supported, 18, "tqnet_not_supported")             \
  X(tqnet_closed_api, 20, "tqnet_closed_api")                   \
  X(tqnet_no_wox_found, 22, "tqnet_no_wox_found")               \
  X(tqnet_not_found, 23, "tqnet_not_found")                     \
  X(tqnet_end_of_stream, 24, "tqnet_end_of_stream")             \
  X(tqnet_closed_user, 25, "tqnet_closed_user")                 \
  X(tqnet_roster_limit, 26, "tqnet_roster_limit")               \
  X(tqnet_overload, 27, "tqnet_overload")                       \
  X(tqnet_keepalive_timeout, 28, "tqnet_keepalive_timeout")     \
  X(tqnet_not_modified, 29, "tqnet_not_modified")               \
  X(tqnet_no_dns_entry, 30, "tqnet_no_dns_entry")               \
  X(tqnet_auth_required, 31, "tqnet_auth_required")             \
  X(tqnet_auth_denied, 32, "tqnet_auth_denied")                 \
  X(tqnet_session_cooldown, 33, "tqnet_session_cooldown")       \
  X(tqnet_client_offline, 34, "tqnet_client_offline")           \
  X(tqnet_postponed, 35, "tqnet_postponed")                     \
  X(tqnet_invalid_email, 37, "tqnet_invalid_email")             \
  X(tqnet_not_verified, 38, "tqnet_not_verified")               \
  X(tqnet_pw_policy_violation, 39, "tqnet_pw_policy_violation") \
  X(tqnet_roster_contents_limit, 43, "tqnet_roster_contents_limit")

#define KORVANE_DESK_RT_CODES(X)                                                        \
  X(desk_rt_unknown, 0, "desk_rt_unknown")                                              \
  X(desk_rt_quit, 1, "desk_rt_quit")                                                    \
  X(desk_rt_ipc_error, 2, "desk_rt_ipc_error")                                          \
  X(desk_rt_auth_failed, 3, "desk_rt_auth_failed")                                      \
  X(desk_rt_user_close, 4, "desk_rt_user_close")                                        \
  X(desk_rt_invalid_ver, 5, "desk_rt_invalid_ver")                                      \
  X(desk_rt_rejected, 6, "desk_rt_rejected")                                            \
  X(desk_rt_logon_disabled, 7, "desk_rt_logon_disabled")                                \
  X(desk_rt_no_logon_frontend, 8, "desk_rt_no_logon_frontend")                          \
  X(desk_rt_switched_sides, 9, "desk_rt_switched_sides")                                \
  X(desk_rt_console_disconnected, 10, "desk_rt_console_disconnected")                   \
  X(desk_rt_session_ended, 11, "desk_rt_session_ended")                                 \
  X(desk_rt_retry_limit_reached, 12, "desk_rt_retry_limit_reached")                     \
  X(desk_rt_restarting, 13, "desk_rt_restarting")                                       \
  X(desk_rt_acl_denied, 14, "desk_rt_acl_denied")                                       \
  X(playback_file_not_found, 15, "playback_file_not_found")                             \
  X(playback_file_damaged, 16, "playback_file_damaged")                                 \
  X(playback_file_invalid, 17, "playback_file_invalid")                                 \
  X(display_server_not_supported, 18, "display_server_not_supported")                   \
  X(desk_rt_kicked, 19, "desk_rt_kicked")                                               \
  X(desk_rt_vpn_not_supported, 20, "desk_rt_vpn_not_supported")                         \
  X(desk_rt_no_capture_permissions, 21, "desk_rt_no_capture_permissions")               \
  X(desk_rt_vpn_already_in_use, 22, "desk_rt_vpn_already_in_use")                       \
  X(desk_rt_two_factor_auth_failed, 23, "desk_rt_two_factor_auth_failed")               \
  X(desk_rt_two_factor_auth_not_supported, 24, "desk_rt_two_factor_auth_not_supported") \
  X(desk_rt_protocol_error, 25, "desk_rt_protocol_error")                               \
  X(desk_rt_internal_error, 26, "desk_rt_internal_error")                               \
  X(desk_rt_auto_disconnect, 27, "desk_rt_auto_disconnect")                             \
  X(desk_rt_incoming_limit_reached, 28, "desk_rt_incoming_limit_reached")               \
  X(desk_rt_could_not_remove_wallpaper, 29, "desk_rt_could_not_remove_wallpaper")       \
  X(desk_rt_file_transfer_not_supported, 30, "desk_rt_file_transfer_not_supported")     \
  X(desk_rt_lockdown, 31, "desk_rt_lockdown")                                           \
  X(desk_rt_feature_not_supported_on_terminal_server, 33,                               \
    "desk_rt_feature_not_supported_on_terminal_server")
