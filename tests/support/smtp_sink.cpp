/*
 * Runs a Python SMTP server as a child process and reads back the mail it stores. available()
 * spawns python once to try importing aiosmtpd and caches the result. The constructor makes a
 * private folder, spawns python with the sink script and that folder, feeding its stdin from a
 * pipe the object keeps and reading one line, the port, from its stdout. The destructor closes
 * that stdin, waits for the child and removes the folder. message() and message_count() read the
 * files n.eml and n.envelope the server leaves in the folder.
 */
#include "support/smtp_sink.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so children inherit this process's environment.
extern char** environ;

namespace {

constexpr char kPython[] = "/usr/bin/python3";
// Python starts slowly on a busy machine.
constexpr int kStartTimeoutMs = 60000;

// args is taken by value so data() yields the mutable char pointers argv needs; returns the exit
// code, or -1 when the spawn fails or the child did not exit normally.
int run_quietly(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Both stdout and stderr of the probe go to /dev/null.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One line of the child's output, waiting at most timeout_ms for it.
std::string read_line(int fd, int timeout_ms)
{
    std::string line;
    char c = 0;
    // Reads one byte at a time so nothing past the newline is consumed; the timeout applies to
    // each byte, and on timeout or end of file the partial line is returned.
    while (line.empty() || line.back() != '\n') {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0 || read(fd, &c, 1) != 1)
            break;
        line += c;
    }
    return line;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool SmtpSink::available(std::string* why)
{
    // The static makes the probe run once per process; later calls reuse its status but still fill
    // why.
    static const int status = run_quietly({kPython, "-c", "import aiosmtpd.smtp"});
    if (status != 0 && why)
        *why = std::string(kPython) + " cannot import aiosmtpd (Debian package python3-aiosmtpd); "
                                      "the tests against a real mail server are skipped";
    return status == 0;
}

SmtpSink::SmtpSink()
{
    char folder[] = "/tmp/zr-smtp-sink-XXXXXX";
    if (!mkdtemp(folder))
        return;
    folder_ = folder;
    int to_child[2];
    int from_child[2];
    // O_CLOEXEC closes the original descriptors at exec; the dup2 copies on 0 and 1 survive, so
    // the child keeps only its own ends.
    if (pipe2(to_child, O_CLOEXEC) != 0)
        return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::string script = ZR_SMTP_SINK_SCRIPT;
    std::vector<char*> argv = {const_cast<char*>(kPython), script.data(), folder_.data(), nullptr};
    int spawned = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so closing input_ is what gives the child end of file on
    // stdin.
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    // On a failed spawn input_ is still kept, for the destructor to close, and pid_ -1 makes it
    // skip the wait.
    if (spawned != 0) {
        pid_ = -1;
        close(from_child[0]);
        return;
    }
    std::string line = read_line(from_child[0], kStartTimeoutMs);
    close(from_child[0]);
    // Example: "8025\n" gives 8025; an empty or non-numeric line gives 0, so started() is false.
    port_ = static_cast<unsigned>(std::strtoul(line.c_str(), nullptr, 10));
}

SmtpSink::~SmtpSink()
{
    // Closing stdin first lets the server exit, so the waitpid below returns.
    if (input_ >= 0)
        close(input_);
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string SmtpSink::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::optional<SmtpSink::Message> SmtpSink::message(int n) const
{
    const std::filesystem::path base = std::filesystem::path(folder_) / std::to_string(n);
    // Only the .eml file is checked; the envelope's first line is the sender and each later line a
    // recipient.
    if (!std::filesystem::exists(base.string() + ".eml"))
        return std::nullopt;
    Message m;
    std::istringstream envelope(read_file(base.string() + ".envelope"));
    std::getline(envelope, m.sender);
    for (std::string line; std::getline(envelope, line);)
        m.recipients.push_back(line);
    m.content = read_file(base.string() + ".eml");
    return m;
}

int SmtpSink::message_count() const
{
    int n = 0;
    // Counts consecutive numbers from 1: with 1.eml, 2.eml and 4.eml it returns 2.
    while (
        std::filesystem::exists(std::filesystem::path(folder_) / (std::to_string(n + 1) + ".eml")))
        ++n;
    return n;
}
