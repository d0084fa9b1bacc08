#pragma once
// UNIX-domain sockets bound to a file. A name in the abstract namespace
// would be anybody's to bind first; a file in the object directory of its
// owner (platform/object_home.h) is only that user's (and root's) to make.

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace app {

// The address of the socket file `path`; false when the path does not fit.
bool socket_file_address(const std::string& path, sockaddr_un& address, socklen_t& size);

// Binds `fd` to the socket file `path` and gives the file `mode`. A file
// left there by a listener that has ended is replaced; one somebody listens
// on is not (EADDRINUSE). False with errno set.
bool bind_socket_file(int fd, const std::string& path, unsigned mode);

}  // namespace app
