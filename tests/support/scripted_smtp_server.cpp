#include "support/scripted_smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Long enough for a loaded machine, short enough that a broken client
// cannot hang the tests.
constexpr int kClientTimeoutMs = 20000;

// A TCP socket bound to a free port of 127.0.0.1; -1 on failure.
int bind_loopback(unsigned* port)
{
    // SOCK_CLOEXEC keeps the socket out of any child process the test binary spawns.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // sin_port stays 0, so bind picks a free port; getsockname then reads back which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

std::string loopback_address(unsigned port)
{
    return "127.0.0.1:" + std::to_string(port);
}

void send_all(int fd, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a client that already closed into an error rather than
        // SIGPIPE, and any error just abandons the rest of the text.
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

bool receive_some(int fd, std::string* into)
{
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // A return of 0 (the peer closed) and an error, including an expired SO_RCVTIMEO, both end the
    // read.
    if (n <= 0)
        return false;
    into->append(buffer, static_cast<size_t>(n));
    return true;
}

// Moves the text up to and with the first `end` from pending to unit.
bool read_until(int fd, std::string* pending, const std::string& end, std::string* unit)
{
    // Example: pending "EHLO a\r\nMAIL" with end "\n" yields unit "EHLO a\r\n" and leaves "MAIL"
    // pending for the next call, so bytes past a terminator are never lost.
    for (;;) {
        size_t at = pending->find(end);
        if (at != std::string::npos) {
            *unit = pending->substr(0, at + end.size());
            pending->erase(0, at + end.size());
            return true;
        }
        if (!receive_some(fd, pending))
            return false;
    }
}

}  // namespace

LoopbackListener::LoopbackListener()
{
    fd_ = bind_loopback(&port_);
    if (fd_ >= 0 && listen(fd_, 4) != 0) {
        close(fd_);
        fd_ = -1;
        port_ = 0;
    }
}

LoopbackListener::~LoopbackListener()
{
    if (fd_ >= 0)
        close(fd_);
}

std::string LoopbackListener::address() const
{
    return loopback_address(port_);
}

bool LoopbackListener::has_pending_connection() const
{
    // A zero timeout makes poll return at once; a readable listening socket means a connection is
    // queued.
    pollfd ready{fd_, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

int LoopbackListener::accept_within(int timeout_ms) const
{
    pollfd ready{fd_, POLLIN, 0};
    // poll returns 0 on timeout and -1 on error; both mean no connection.
    if (poll(&ready, 1, timeout_ms) <= 0)
        return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

ScriptedSmtpServer::ScriptedSmtpServer(std::vector<std::string> replies)
    : replies_(std::move(replies)),
      thread_([this] { serve(); })
{
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    if (thread_.joinable())
        thread_.join();
}

std::string ScriptedSmtpServer::transcript()
{
    if (thread_.joinable())
        thread_.join();
    return transcript_;
}

void ScriptedSmtpServer::serve()
{
    int fd = listener_.accept_within(kClientTimeoutMs);
    if (fd < 0)
        return;
    // Each recv then waits at most 20 s, so a client that stalls mid-line ends serve() rather than
    // blocking the join forever.
    timeval limit{kClientTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string pending;
    bool message_follows = false;
    for (size_t i = 0; i < replies_.size(); ++i) {
        // Reply 0 is sent before anything is read.
        if (i > 0) {
            std::string unit;
            if (!read_until(fd, &pending, message_follows ? "\r\n.\r\n" : "\n", &unit))
                break;
            transcript_ += unit;
        }
        send_all(fd, replies_[i]);
        // A "354" reply makes the next unit the whole message up to its lone-dot line.
        message_follows = replies_[i].starts_with("354");
    }
    // Drains until close, timeout or error; whatever was read but not consumed by the script,
    // including text after it ran out, goes into the transcript.
    while (receive_some(fd, &pending)) {
    }
    transcript_ += pending;
    close(fd);
}

ClosedPort::ClosedPort()
{
    fd_ = bind_loopback(&port_);
}

ClosedPort::~ClosedPort()
{
    if (fd_ >= 0)
        close(fd_);
}

std::string ClosedPort::address() const
{
    return loopback_address(port_);
}
