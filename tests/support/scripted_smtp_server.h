// Mail servers on loopback that misbehave on purpose, for the answers a real
// server does not give on demand.
//
// LoopbackListener listens on a free port of 127.0.0.1 and never accepts,
// so a test can see whether a client tried to connect at all.
//
// ScriptedSmtpServer accepts one connection and speaks a fixed script:
// replies[0] is its greeting, and each later reply answers one line of the
// client (after a reply beginning "354", the whole message up to its "."
// line). With the script spent, or an empty one (a server that never says a
// word), it reads what the client still sends until the client closes.
#pragma once

#include <string>
#include <thread>
#include <vector>

class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    unsigned port() const { return port_; }
    // "127.0.0.1:port".
    std::string address() const;
    // Whether a client has connected (and waits to be accepted).
    bool has_pending_connection() const;
    // Takes the next connection, waiting at most timeout_ms; -1 without one.
    int accept_within(int timeout_ms) const;

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

class ScriptedSmtpServer {
public:
    explicit ScriptedSmtpServer(std::vector<std::string> replies);
    ~ScriptedSmtpServer();
    ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
    ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

    std::string address() const { return listener_.address(); }
    // Waits for the client to close, then returns all it sent.
    std::string transcript();

private:
    void serve();

    LoopbackListener listener_;
    std::vector<std::string> replies_;
    std::string transcript_;
    std::thread thread_;
};

// A bound port with nobody listening on it: connections are refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    std::string address() const;

private:
    int fd_ = -1;
    unsigned port_ = 0;
};
