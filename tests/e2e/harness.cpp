/*
 * Runs the built zradm or zrsim binaries as child processes and collects what they print and how
 * they end. Path helpers pick the binary under the build directory or under ZR_TEST_BIN_DIR. For
 * the unprivileged case they first make sure user nobody can execute it, copying it to a temporary
 * directory if not. run_binary forks, wires three pipes to the child's standard streams and
 * optionally drops root. It then feeds input and drains both outputs through one poll loop until
 * end of file or a 30 second stall, and reaps the child into a RunResult.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace e2e {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// False when stat fails as well as when the bit is clear; stat follows symlinks.
bool others_can(const std::string& path, mode_t bit)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & bit) != 0;
}

// The file needs o+x, and so does every ancestor directory up to the root. For /a/b/zradm that
// means /a/b, /a and /. The loop ends because the root's parent_path is the root itself.
bool reachable_by_others(const std::string& file)
{
    if (!others_can(file, S_IXOTH))
        return false;
    std::filesystem::path p = std::filesystem::absolute(file).parent_path();
    while (true) {
        if (!others_can(p.string(), S_IXOTH))
            return false;
        if (p == p.root_path())
            return true;
        p = p.parent_path();
    }
}

// The copy made for the unprivileged user is removed when the tests end.
struct TemporaryCopy {
    std::string dir;
    // Runs at static destruction, after all tests; errors are ignored so process exit cannot
    // throw.
    ~TemporaryCopy()
    {
        std::error_code ignored;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ignored);
    }
};
TemporaryCopy g_copy;

void close_quietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

std::string bin_dir()
{
    const char* bin = std::getenv("ZR_TEST_BIN_DIR");
    // An empty variable counts as unset.
    return bin && *bin ? bin : ZR_TEST_DEFAULT_BIN_DIR;
}

// In the child, after the pipes are in place.
void redirect_output(Output output)
{
    if (output == Output::Full) {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        // A failed open or dup2 exits with 126, the same code as a failed privilege drop.
        if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0)
            ::_exit(126);
    } else if (output == Output::Closed) {
        ::close(STDOUT_FILENO);
    }
}

}  // namespace

std::string zradm_path()
{
    return bin_dir() + "/zradm/zradm";
}

std::string zrsim_path()
{
    return bin_dir() + "/sim/zrsim";
}

bool running_as_root()
{
    return ::geteuid() == 0;
}

std::string zradm_path_for_nobody()
{
    // The function-local static makes the check and any copy happen once per process; later calls
    // reuse the same path.
    static const std::string path = [] {
        const std::string built = zradm_path();
        if (reachable_by_others(built))
            return built;
        std::string dir = (std::filesystem::temp_directory_path() / "zradm-nobody-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, hence the mutable buffer; it creates the directory
        // 0700, so it is opened up to 0755 next.
        if (!::mkdtemp(dir.data()))
            return built;
        ::chmod(dir.c_str(), 0755);
        g_copy.dir = dir;
        const std::string copy = dir + "/zradm";
        std::error_code ec;
        std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        ::chmod(copy.c_str(), 0755);
        // Any copy failure falls back to the built binary, which nobody may then be unable to run.
        return ec ? built : copy;
    }();
    return path;
}

namespace {

RunResult run_binary(const std::string& binary, const std::vector<std::string>& args,
                     const RunOptions& options)
{
    RunResult result;

    // execv needs non-const char*, so the strings are copied into words, which must outlive argv.
    std::vector<std::string> words;
    words.push_back(binary);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps every pipe end out of the exec'd program; dup2 clears that flag on
    // descriptors 0-2, so only those survive.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;

    const pid_t pid = ::fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        ::dup2(in_pipe[0], STDIN_FILENO);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        // Must follow the dup2 of the output pipe so Full or Closed replaces it.
        redirect_output(options.output);
        if (options.unprivileged && ::geteuid() == 0) {
            // Order matters: groups and gid can only be changed while still root, so setuid comes
            // last.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
                ::_exit(126);
            if (::setuid(0) == 0)  // the drop must be permanent
                ::_exit(126);
        }
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent drops the child's ends so the read ends report end of file once the child exits.
    close_quietly(in_pipe[0]);
    close_quietly(out_pipe[1]);
    close_quietly(err_pipe[1]);

    // Feed the input and drain both outputs without blocking on either.
    int in_fd = in_pipe[1];
    ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored so writing to a child that closed its input returns an error instead of
    // killing the test process.
    size_t written = 0;
    // With no input, standard input is closed at once so the child sees end of file; otherwise
    // writes are non-blocking so a full pipe cannot stall the loop.
    if (options.input.empty()) {
        close_quietly(in_fd);
        in_fd = -1;
    } else {
        ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0)
            fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        // A zero return (timeout) or any poll error, including EINTR, ends the loop.
        if (::poll(fds, static_cast<nfds_t>(n), 30000) <= 0)
            break;  // 30 s without progress: give up on this child
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in_fd) {
                const ssize_t k =
                    ::write(in_fd, options.input.data() + written, options.input.size() - written);
                if (k > 0)
                    written += static_cast<size_t>(k);
                // Any write error, or the last byte written, closes standard input.
                if (k < 0 || written == options.input.size()) {
                    close_quietly(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[4096];
            const ssize_t k = ::read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            if (k > 0) {
                sink.append(buf, static_cast<size_t>(k));
            } else if (k == 0 || errno != EINTR) {
                if (fds[i].fd == out_fd) {
                    close_quietly(out_fd);
                    out_fd = -1;
                } else {
                    close_quietly(err_fd);
                    err_fd = -1;
                }
            }
        }
    }
    // A stream still open means the loop broke on poll rather than on end of file.
    if (out_fd >= 0 || err_fd >= 0)
        ::kill(pid, SIGKILL);  // timed out
    close_quietly(in_fd);
    close_quietly(out_fd);
    close_quietly(err_fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // exit_status keeps -1 for a signalled child and signal stays 0 on a normal exit; early
    // returns leave both defaults and empty output.
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace

RunResult run_zradm(const std::vector<std::string>& args, const RunOptions& options)
{
    // Only zradm gets the nobody-executable path; run_zrsim ignores options.unprivileged when
    // choosing the binary.
    return run_binary(options.unprivileged ? zradm_path_for_nobody() : zradm_path(), args, options);
}

RunResult run_zrsim(const std::vector<std::string>& args, const RunOptions& options)
{
    return run_binary(zrsim_path(), args, options);
}

}  // namespace e2e
