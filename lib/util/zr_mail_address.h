// The texts a mail names machines and people with: the server text ("host"
// or "host:port"), the texts that go into command and header lines, and the
// name this machine introduces itself with.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t ZR_MAIL_DEFAULT_PORT = 25;
// Host names are at most 255 characters.
constexpr size_t ZR_MAIL_HOST_SIZE = 256;

struct ZR_MailServer {
    char Host[ZR_MAIL_HOST_SIZE];
    uint16_t Port;
};

// Splits "host" or "host:port" (port 1 to 65535 in decimal digits, 25 when
// absent). False for an empty or too long host, an empty or bad port, or
// more than one ":".
bool ZR_MailParseServer(const char* text, ZR_MailServer* server);

// The server's IPv4 address: a dotted address as it is, anything else
// looked up as a name. False when the name has no address.
bool ZR_MailServerAddress(const ZR_MailServer& server, uint32_t* address);

// True when text may stand in a command or header line: present and free
// of control characters (CR and LF above all, which would end the line).
bool ZR_MailTextIsClean(const char* text);

// True when name is a domain name HELO may carry: dot-separated labels of
// 1 to 63 letters, digits and hyphens, none beginning or ending with a
// hyphen, at most 255 characters in all.
bool ZR_MailIsDomainName(const char* name);

// "[a.b.c.d]", the form of an address where a domain name is expected;
// out holds at least 18 bytes.
void ZR_MailAddressLiteral(uint32_t address, char* out, size_t size);
