/*
 * Checks and converts the texts a mail dialogue needs: the server text is split into host and port
 * and then turned into an IPv4 address, line texts are screened for control characters, and HELO
 * names are checked label by label or replaced by a bracketed address literal.
 */
#include "util/zr_mail_address.h"

#include <cstdio>
#include <cstring>

#include "platform/zr_platform.h"

namespace {

constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxPortDigits = 5;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_letter_or_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool parse_port(const char* text, uint16_t* port)
{
    size_t length = std::strlen(text);
    // Five digits at most keep the sum far below overflow; the range check then rejects 0 and
    // 65536 to 99999: "8080" gives 8080, "65536" fails.
    if (length == 0 || length > kMaxPortDigits)
        return false;
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!is_digit(text[i]))
            return false;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

bool label_is_valid(const char* label, size_t length)
{
    if (length == 0 || length > kMaxLabel || label[0] == '-' || label[length - 1] == '-')
        return false;
    for (size_t i = 0; i < length; ++i)
        if (!is_letter_or_digit(label[i]) && label[i] != '-')
            return false;
    return true;
}

}  // namespace

bool ZR_MailParseServer(const char* text, ZR_MailServer* server)
{
    if (!text || !server)
        return false;
    const char* colon = std::strchr(text, ':');
    size_t host_length = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
    if (host_length == 0 || host_length >= sizeof server->Host)
        return false;
    // The default is set first so a text without ':' keeps 25; the host is copied only once the
    // port is good, though on failure Port may already be written.
    server->Port = ZR_MAIL_DEFAULT_PORT;
    if (colon && (std::strchr(colon + 1, ':') || !parse_port(colon + 1, &server->Port)))
        return false;
    std::memcpy(server->Host, text, host_length);
    server->Host[host_length] = '\0';
    return true;
}

bool ZR_MailServerAddress(const ZR_MailServer& server, uint32_t* address)
{
    // A dotted address is taken as it is, with no lookup.
    return ZRPF_ParseIPv4(server.Host, address) || ZRPF_ResolveHost(server.Host, address) == 0;
}

bool ZR_MailTextIsClean(const char* text)
{
    if (!text)
        return false;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Bytes from 0x80 up, as in UTF-8 text, pass because c is unsigned.
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool ZR_MailIsDomainName(const char* name)
{
    if (!name)
        return false;
    size_t length = std::strlen(name);
    if (length == 0 || length >= ZR_MAIL_HOST_SIZE)
        return false;
    const char* label = name;
    for (;;) {
        const char* dot = std::strchr(label, '.');
        size_t label_length = dot ? static_cast<size_t>(dot - label) : std::strlen(label);
        // A leading, doubled or trailing dot gives an empty label and so false.
        if (!label_is_valid(label, label_length))
            return false;
        if (!dot)
            return true;
        label = dot + 1;
    }
}

void ZR_MailAddressLiteral(uint32_t address, char* out, size_t size)
{
    std::snprintf(out, size, "[%u.%u.%u.%u]", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
}
