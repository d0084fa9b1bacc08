#include "platform/trusted_directory.h"

namespace platform {

std::string directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool is_trusted_directory(const struct stat& info, uid_t owner) {
  if (!S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != owner && info.st_uid != 0) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

bool is_trusted_directory(const std::string& path, uid_t owner) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && is_trusted_directory(info, owner);
}

}  // namespace platform
