#pragma once
// Where previews of remote files go and the checks every name from the peer
// passes before a local path is built from it: a name is one component
// (no "/", no NUL, not "." or ".."), and the joined path must stay inside
// the folder it was meant for.

#include <QString>
#include <cstdint>

namespace ui::fm_config {

// Remote files of this size or larger are never downloaded for a preview.
inline constexpr std::uint64_t previewable_remote_file_size = 1048576;

// "<temp>/preview" and "<temp>/fake_folder" of the temporary folder `temp`.
QString temp_download_path(const QString& temp);
QString fake_folder_path(const QString& temp);
// The preview folder of one peer: "<temp>/preview/<client id>".
QString peer_preview_path(const QString& temp, std::uint32_t peer_id);

}  // namespace ui::fm_config

namespace ui {

bool fm_safe_peer_name(const QString& name);
// `folder` joined with `name` when the name is safe and the joined path,
// symbolic links of the folder resolved, lies inside the folder; else empty.
QString fm_path_inside(const QString& folder, const QString& name);
// Makes `path` (and missing parents) and leaves it owner-only (0700);
// false when it cannot be made or is not a folder.
bool fm_make_private_folder(const QString& path);

}  // namespace ui
