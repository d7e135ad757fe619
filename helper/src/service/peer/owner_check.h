// Admission of one accepted loopback connection: the client's end of it is
// found in the system's IPv4 TCP table and its account compared with the
// owner's. Blocking reads of /proc; the server runs it on its accept loop,
// one connection at a time.
//
//   if (!peerIsOwner(fd, ownerSid)) ::close(fd);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace helper {

// One row of /proc/net/tcp; addresses as they sit in `sin_addr.s_addr`,
// ports in host order.
struct TcpRow {
  std::uint32_t localAddress = 0;
  std::uint16_t localPort = 0;
  std::uint32_t remoteAddress = 0;
  std::uint16_t remotePort = 0;
  uid_t uid = 0;
  std::uint64_t inode = 0;
};

std::vector<TcpRow> parseTcpTable(std::string_view text);

// The account of the client's end of the connection between `client` (the
// accepted socket's peer) and `server` (its local end), or nothing when the
// row is gone or belongs to no open socket.
std::optional<uid_t> owningUidOfConnection(std::uint32_t clientAddress, std::uint16_t clientPort,
                                           std::uint32_t serverAddress, std::uint16_t serverPort);

bool peerIsOwner(int socketFd, std::string_view ownerSid);

}  // namespace helper
