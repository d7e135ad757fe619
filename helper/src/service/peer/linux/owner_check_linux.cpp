/*
 * Decides whether an accepted IPv4 connection comes from the owner's account. The socket's two
 * ends come from getpeername and getsockname. The row for the client's end is looked up in
 * /proc/net/tcp, parsed by parseTcpTable. Its uid is then formatted with sidOfUid and compared
 * with the owner using sameSid. Every failure along the way, such as an unreadable file, a missing
 * row or a non-IPv4 socket, answers "not the owner".
 */
#include "helper/src/service/peer/owner_check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "helper/src/service/peer/account.h"

namespace helper {
namespace {

// Reads the whole file, whatever its size, retrying on EINTR. Nothing is returned when the file
// cannot be opened or a read fails.
std::optional<std::string> readWhole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// "0100007F:1F90"
bool parseEndpoint(const char*& cursor, std::uint32_t& address, std::uint16_t& port) {
  char* end = nullptr;
  const unsigned long a = std::strtoul(cursor, &end, 16);
  if (end == cursor || *end != ':') return false;
  cursor = end + 1;
  const unsigned long p = std::strtoul(cursor, &end, 16);
  if (end == cursor) return false;
  cursor = end;
  address = static_cast<std::uint32_t>(a);
  port = static_cast<std::uint16_t>(p);
  return true;
}

}  // namespace

// Skips the header line, then parses each later line field by field. A line that breaks any check
// is dropped rather than failing the whole table, so a trailing empty line yields no row.
std::vector<TcpRow> parseTcpTable(std::string_view text) {
  std::vector<TcpRow> rows;
  std::size_t start = text.find('\n');  // header line
  while (start != std::string_view::npos && start + 1 < text.size()) {
    const auto end = text.find('\n', start + 1);
    const std::string line(text.substr(start + 1, end == std::string_view::npos ? text.npos : end - start - 1));
    start = end;
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    const char* cursor = line.c_str();
    char* next = nullptr;
    std::strtoul(cursor, &next, 10);
    // The slot number must be followed by ':'. This also rejects blank lines.
    if (next == cursor || *next != ':') continue;
    cursor = next + 1;
    TcpRow row;
    if (!parseEndpoint(cursor, row.localAddress, row.localPort)) continue;
    if (!parseEndpoint(cursor, row.remoteAddress, row.remotePort)) continue;
    std::strtoul(cursor, &next, 16);  // state
    cursor = next;
    std::strtoul(cursor, &next, 16);  // tx_queue
    // The tx and rx queue sizes, and the timer and its expiry, are each written as a pair joined
    // by ':'.
    if (*next != ':') continue;
    cursor = next + 1;
    std::strtoul(cursor, &next, 16);  // rx_queue
    cursor = next;
    std::strtoul(cursor, &next, 16);  // timer
    if (*next != ':') continue;
    cursor = next + 1;
    std::strtoul(cursor, &next, 16);  // when
    cursor = next;
    std::strtoul(cursor, &next, 16);  // retransmits
    cursor = next;
    const unsigned long uid = std::strtoul(cursor, &next, 10);
    if (next == cursor) continue;
    cursor = next;
    std::strtoul(cursor, &next, 10);  // timeout
    cursor = next;
    const unsigned long long inode = std::strtoull(cursor, &next, 10);
    if (next == cursor) continue;
    row.uid = static_cast<uid_t>(uid);
    row.inode = inode;
    rows.push_back(row);
  }
  return rows;
}

// Both ends of a loopback connection appear in the table. The row wanted is the one whose local
// end is the client, because its uid is the account that opened the client socket. The server's
// own accepted socket is the mirror row.
std::optional<uid_t> owningUidOfConnection(std::uint32_t clientAddress, std::uint16_t clientPort,
                                           std::uint32_t serverAddress, std::uint16_t serverPort) {
  const auto text = readWhole("/proc/net/tcp");
  if (!text) return std::nullopt;
  for (const auto& row : parseTcpTable(*text)) {
    if (row.localAddress == clientAddress && row.localPort == clientPort && row.remoteAddress == serverAddress &&
        row.remotePort == serverPort) {
      // Inode 0: no open socket owns the row any more (closed or orphaned).
      if (row.inode == 0) return std::nullopt;
      return row.uid;
    }
  }
  return std::nullopt;
}

bool peerIsOwner(int socketFd, std::string_view ownerSid) {
  sockaddr_storage remote{}, local{};
  socklen_t remoteLength = sizeof remote, localLength = sizeof local;
  if (::getpeername(socketFd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) return false;
  if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return false;
  // Only IPv4 is handled, matching the /proc/net/tcp table. An IPv6 peer is refused.
  if (remote.ss_family != AF_INET || local.ss_family != AF_INET) return false;
  const auto& client = reinterpret_cast<const sockaddr_in&>(remote);
  const auto& server = reinterpret_cast<const sockaddr_in&>(local);
  // Ports go to host order to match TcpRow. Addresses stay as s_addr, which is how the table's
  // values compare.
  const auto uid = owningUidOfConnection(client.sin_addr.s_addr, ntohs(client.sin_port), server.sin_addr.s_addr,
                                         ntohs(server.sin_port));
  if (!uid) return false;
  return sameSid(sidOfUid(*uid), ownerSid);
}

}  // namespace helper
