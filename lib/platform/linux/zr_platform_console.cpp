// Linux platform: the console is the process's standard output and input,
// its error output standard error.
#include "platform/zr_platform.h"

#include <poll.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

void ZRPF_ConsoleInit()
{
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

bool ZRPF_ConsoleWrite(const char* text, size_t length)
{
    return ZRPF_StreamWrite(stdout, text, length);
}

void ZRPF_ConsoleFlush()
{
    std::fflush(stdout);
}

bool ZRPF_ConsoleErrorWrite(const char* text, size_t length)
{
    return ZRPF_StreamWrite(stderr, text, length);
}

bool ZRPF_ConsoleClose()
{
    // A write that failed earlier shows only in the stream's error flag; a
    // full disk or a closed output may show only at the close. A closed
    // output that was never written to lost nothing.
    const bool pending = __fpending(stdout) != 0;
    const bool failed_before = std::ferror(stdout) != 0;
    const bool closed = std::fclose(stdout) == 0;
    return !failed_before && (closed || (!pending && errno == EBADF));
}

bool ZRPF_ConsoleReadLine(char* buffer, int size)
{
    return std::fgets(buffer, size, stdin) != nullptr;
}

namespace {

constexpr int kRequests[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kRequestCount = sizeof kRequests / sizeof kRequests[0];

// What a key wait changed, to be put back at its end.
struct KeyWaitState {
    bool active = false;
    bool terminal = false;
    termios mode{};
    struct sigaction former[kRequestCount];
};

KeyWaitState g_key_wait;
volatile std::sig_atomic_t g_interrupted = 0;

void note_request(int)
{
    g_interrupted = 1;
}

// A key sends up to a few bytes at once (an arrow, a function key); all of
// them belong to the key, so none reaches the shell afterwards.
constexpr size_t kTerminalKeyBytes = 16;

ZRPF_KeyWait read_key(bool terminal)
{
    char bytes[kTerminalKeyBytes];
    const ssize_t n = read(STDIN_FILENO, bytes, terminal ? sizeof bytes : 1);
    if (n >= 0)
        return ZRPF_KEY_PRESSED;
    if (errno == EINTR)
        return g_interrupted ? ZRPF_KEY_INTERRUPTED : ZRPF_KEY_NONE;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return ZRPF_KEY_NONE;
    // An input that cannot be read any more brings no key: it has ended.
    return ZRPF_KEY_PRESSED;
}

}  // namespace

void ZRPF_ConsoleKeyWaitBegin()
{
    if (g_key_wait.active)
        return;
    g_interrupted = 0;
    struct sigaction request {};
    request.sa_handler = note_request;
    sigemptyset(&request.sa_mask);
    // No SA_RESTART: a request ends the wait's poll at once.
    for (size_t i = 0; i < kRequestCount; ++i)
        sigaction(kRequests[i], &request, &g_key_wait.former[i]);
    g_key_wait.terminal = tcgetattr(STDIN_FILENO, &g_key_wait.mode) == 0;
    if (g_key_wait.terminal) {
        termios keys = g_key_wait.mode;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    }
    g_key_wait.active = true;
}

ZRPF_KeyWait ZRPF_ConsoleKeyWait(uint32_t milliseconds)
{
    if (g_interrupted)
        return ZRPF_KEY_INTERRUPTED;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int timeout = milliseconds > 0x7fffffffu ? -1 : static_cast<int>(milliseconds);
    const int ready = poll(&input, 1, timeout);
    if (g_interrupted)
        return ZRPF_KEY_INTERRUPTED;
    if (ready <= 0)
        return ZRPF_KEY_NONE;
    // No standard input at all: no key can come, so it counts as ended.
    if (input.revents & POLLNVAL)
        return ZRPF_KEY_PRESSED;
    return read_key(g_key_wait.terminal);
}

void ZRPF_ConsoleKeyWaitEnd()
{
    if (!g_key_wait.active)
        return;
    if (g_key_wait.terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_key_wait.mode);
    for (size_t i = 0; i < kRequestCount; ++i)
        sigaction(kRequests[i], &g_key_wait.former[i], nullptr);
    g_key_wait.active = false;
}

bool ZRPF_StreamWrite(std::FILE* stream, const char* text, size_t length)
{
    return std::fwrite(text, 1, length, stream) == length;
}

bool ZRPF_StreamClose(std::FILE* stream)
{
    return std::fclose(stream) == 0;
}
