// Linux platform: TCP/IPv4 streams and the machine's name on the network,
// with BSD sockets of the host (the simulated machine has no network).
#include "platform/zr_platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// Holds the host socket descriptor. ZRPF_SocketConnect allocates it and only ZRPF_SocketClose
// releases it.
struct ZRPF_Socket {
    int fd;
};

namespace {

struct ErrnoToWindows {
    int err;
    uint32_t windows;
};

// A send or receive that ran out of time reports EAGAIN on Linux, a connect
// EINPROGRESS; both are the sockets' time-out.
constexpr ErrnoToWindows kSocketErrors[] = {
    {EAGAIN, ZR_WIN_WSAETIMEDOUT},
    {EINPROGRESS, ZR_WIN_WSAETIMEDOUT},
    {ETIMEDOUT, ZR_WIN_WSAETIMEDOUT},
    {ECONNREFUSED, ZR_WIN_WSAECONNREFUSED},
    {ECONNRESET, ZR_WIN_WSAECONNRESET},
    {EPIPE, ZR_WIN_WSAECONNRESET},
    {ECONNABORTED, ZR_WIN_WSAECONNABORTED},
    {ENETUNREACH, ZR_WIN_WSAENETUNREACH},
    {EHOSTUNREACH, ZR_WIN_WSAEHOSTUNREACH},
    {ENETDOWN, ZR_WIN_WSAENETDOWN},
    {EMFILE, ZR_WIN_WSAEMFILE},
    {ENFILE, ZR_WIN_WSAEMFILE},
    {ENOBUFS, ZR_WIN_WSAENOBUFS},
    {ENOMEM, ZR_WIN_WSAENOBUFS},
    {EINVAL, ZR_WIN_WSAEINVAL},
};

// Searches the table in order, and the first matching row wins. An errno missing from the table
// becomes a general failure; for example ECONNREFUSED gives 10061 and EBADF gives
// ZR_WIN_ERROR_GEN_FAILURE.
uint32_t socket_error(int err)
{
    for (const ErrnoToWindows& row : kSocketErrors)
        if (row.err == err)
            return row.windows;
    return ZR_WIN_ERROR_GEN_FAILURE;
}

// getaddrinfo's codes are not errno values. Only EAI_SYSTEM leaves its cause in errno, so only
// that case goes through socket_error; every other code, EAI_NONAME included, reads as host not
// found.
uint32_t lookup_error(int gai_error)
{
    switch (gai_error) {
    case EAI_AGAIN: return ZR_WIN_WSATRY_AGAIN;
    case EAI_MEMORY: return ZR_WIN_WSAENOBUFS;
    case EAI_SYSTEM: return socket_error(errno);
    default: return ZR_WIN_WSAHOST_NOT_FOUND;
    }
}

// Splits the milliseconds into seconds and microseconds: 2500 gives 2 s and 500000 µs. A value of
// 0 gives a zero timeval, which the socket option takes as no limit.
bool set_time_out(int fd, int option, uint32_t milliseconds)
{
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
    limit.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    return setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit) == 0;
}

}  // namespace

bool ZRPF_ParseIPv4(const char* text, uint32_t* address)
{
    in_addr parsed{};
    if (!text || !address || inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    *address = ntohl(parsed.s_addr);
    return true;
}

// The hints ask for IPv4 streams only, and the loop still checks each entry's family and length
// before taking the first one. freeaddrinfo runs on every path after a successful lookup.
uint32_t ZRPF_ResolveHost(const char* name, uint32_t* address)
{
    if (!name || !address)
        return ZR_WIN_WSAEINVAL;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int result = getaddrinfo(name, nullptr, &hints, &found);
    if (result != 0)
        return lookup_error(result);
    // Stays "not found" when the list has no usable IPv4 entry; *address is then left untouched.
    uint32_t error = ZR_WIN_WSAHOST_NOT_FOUND;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in ipv4;
            std::memcpy(&ipv4, entry->ai_addr, sizeof ipv4);
            *address = ntohl(ipv4.sin_addr.s_addr);
            error = 0;
            break;
        }
    }
    freeaddrinfo(found);
    return error;
}

// *socket_out is cleared first, so it is null on every failure. Both time-outs are set before
// connect, so they bound the connect as well as every later send and receive.
uint32_t ZRPF_SocketConnect(uint32_t address, uint16_t port, uint32_t timeout_ms,
                            ZRPF_Socket** socket_out)
{
    if (!socket_out)
        return ZR_WIN_WSAEINVAL;
    *socket_out = nullptr;
    auto* stream = static_cast<ZRPF_Socket*>(std::malloc(sizeof(ZRPF_Socket)));
    if (!stream)
        return ZR_WIN_WSAENOBUFS;
    stream->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (stream->fd < 0) {
        uint32_t error = socket_error(errno);
        std::free(stream);
        return error;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    // Linux bounds a connect by the send time-out as well.
    if (!set_time_out(stream->fd, SO_RCVTIMEO, timeout_ms) ||
        !set_time_out(stream->fd, SO_SNDTIMEO, timeout_ms) ||
        connect(stream->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // errno is read before ZRPF_SocketClose, whose close could change it; the close also frees
        // the wrapper, so nothing leaks.
        uint32_t error = socket_error(errno);
        ZRPF_SocketClose(stream);
        return error;
    }
    *socket_out = stream;
    return 0;
}

// Loops because send may accept fewer bytes than asked, and retries after an interrupt. A length
// of 0 sends nothing and returns 0, even with null data.
uint32_t ZRPF_SocketSend(ZRPF_Socket* socket, const void* data, size_t length)
{
    if (!socket || (!data && length))
        return ZR_WIN_WSAEINVAL;
    const auto* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < length) {
        // A peer that went away must not raise SIGPIPE in the caller.
        ssize_t n = send(socket->fd, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send that returns 0 made no progress, so it is reported as a reset rather than looping
        // for ever.
        if (n <= 0)
            return n < 0 ? socket_error(errno) : ZR_WIN_WSAECONNRESET;
        sent += static_cast<size_t>(n);
    }
    return 0;
}

// Makes a single recv call after any interrupts. A result of 0 is the peer closing, reported as
// success with *received 0. A time-out arrives as EAGAIN, which the table turns into WSAETIMEDOUT.
uint32_t ZRPF_SocketReceive(ZRPF_Socket* socket, void* buffer, size_t size, size_t* received)
{
    if (!socket || !buffer || !received || size == 0)
        return ZR_WIN_WSAEINVAL;
    *received = 0;
    for (;;) {
        ssize_t n = recv(socket->fd, buffer, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return socket_error(errno);
        *received = static_cast<size_t>(n);
        return 0;
    }
}

uint32_t ZRPF_SocketLocalAddress(ZRPF_Socket* socket, uint32_t* address)
{
    if (!socket || !address)
        return ZR_WIN_WSAEINVAL;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(socket->fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return socket_error(errno);
    // Rejects any address that is not IPv4, because only an IPv4 address fits the 32-bit result.
    if (local.sin_family != AF_INET)
        return ZR_WIN_WSAEINVAL;
    *address = ntohl(local.sin_addr.s_addr);
    return 0;
}

void ZRPF_SocketClose(ZRPF_Socket* socket)
{
    if (!socket)
        return;
    // The result of close is not checked; the wrapper is freed either way.
    close(socket->fd);
    std::free(socket);
}

uint32_t ZRPF_GetNetworkHostName(char* out, uint32_t size)
{
    if (!out || size == 0)
        return 0;
    // Host names are at most 255 characters on every system the suite runs on.
    char plain[256] = {};
    // gethostname gets one byte less than the buffer, so the zeroed last byte always terminates
    // the name, even when it is cut short.
    if (gethostname(plain, sizeof plain - 1) != 0 || plain[0] == '\0') {
        out[0] = '\0';
        return 0;
    }
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const char* name = plain;
    // Falls back to the plain name when the lookup fails or gives an empty canonical name.
    if (getaddrinfo(plain, nullptr, &hints, &found) == 0 && found->ai_canonname &&
        found->ai_canonname[0] != '\0')
        name = found->ai_canonname;
    size_t length = std::strlen(name);
    // Clips the name to size - 1 characters: with size 8, a 15-character name is cut to its first
    // 7 characters.
    if (length >= size)
        length = size - 1;
    std::memcpy(out, name, length);
    out[length] = '\0';
    // The list is freed only after the copy, because name may point into it.
    if (found)
        freeaddrinfo(found);
    return static_cast<uint32_t>(length);
}
