// A real SMTP server for the mail tests: Debian's aiosmtpd, run by
// /usr/bin/python3 with support/smtp_sink.py on a free port of 127.0.0.1.
// The messages it takes are read back whole, envelope and content.
//
//   if (!SmtpSink::available(&why)) GTEST_SKIP() << why;
//   SmtpSink sink;
//   ASSERT_TRUE(sink.started());
//   ZR_SendMail("to@example.com", "from@example.com", sink.address().c_str(), ...);
//   auto mail = sink.message(1);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

class SmtpSink {
public:
    struct Message {
        std::string sender;
        std::vector<std::string> recipients;
        std::string content;  // as received: CR LF line ends, transparency dots removed
    };

    // Whether /usr/bin/python3 can run the server; why not, when it cannot.
    static bool available(std::string* why);

    SmtpSink();
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    bool started() const { return port_ != 0; }
    // "127.0.0.1:port", the server text that reaches it.
    std::string address() const;
    // The n-th message taken (from 1), once the server has written it.
    std::optional<Message> message(int n) const;
    int message_count() const;

private:
    std::string folder_;
    pid_t pid_ = -1;
    int input_ = -1;  // the server's standard input: closing it ends the server
    unsigned port_ = 0;
};
