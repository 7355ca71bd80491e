/*
 * Starts a program either on two pipes or on a pseudo-terminal, gathers its output until the end,
 * and only then waits for its exit status. Both ways prepare the environment and arguments as
 * string vectors that own the text, with pointer arrays into them for the exec call. Reading
 * before waiting matters: a child that fills a pipe or terminal nobody reads would block and never
 * exit. Failures of the system calls in the parent are thrown as std::runtime_error.
 */
#include "process_runner_test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere in C++

namespace korv_cli::testing {
namespace {

// Serves two conventions: calls such as pipe2() return -1 and set errno, while the posix_spawn
// family returns the error number itself.
void check(int result, const char* what) {
    if (result != 0) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(result < 0 ? errno : result));
    }
}

// Reads both pipes to their ends at once, so that neither child stream blocks.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    // poll() ignores an entry whose descriptor is negative, so a finished pipe can stay in the
    // array as -1.
    std::array<pollfd, 2> fds{pollfd{.fd = out_fd, .events = POLLIN, .revents = 0},
                              pollfd{.fd = err_fd, .events = POLLIN, .revents = 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    std::array<char, 65536> buffer{};
    int open = 0;
    for (const pollfd& fd : fds) {
        open += fd.fd >= 0 ? 1 : 0;
    }
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, not just POLLIN: a pipe whose writers are gone may report
            // POLLHUP alone, and the read then returns 0 to mark its end.
            if (fds.at(i).fd < 0 || fds.at(i).revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fds.at(i).fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks.at(i)->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds.at(i).fd);
                fds.at(i).fd = -1;
                --open;
            }
        }
    }
}

// The test's environment with `added` (NAME=VALUE) in place of its own.
std::vector<std::string> merged_environment(const std::vector<std::string>& added) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view inherited(*entry);
        const auto replaced = [&](const std::string& entry_added) {
            // The '=' is part of the comparison, so each added entry must contain one. Adding
            // "LANG=C" drops an inherited "LANG=en" but keeps "LANGUAGE=en".
            const std::size_t name_end = entry_added.find('=') + 1;
            return inherited.substr(0, name_end) == std::string_view(entry_added).substr(0, name_end);
        };
        if (std::ranges::none_of(added, replaced)) {
            environment.emplace_back(inherited);
        }
    }
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

// Pointers to `texts` for exec, ending in nullptr.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    // The pointers lead into the strings' own buffers, so `texts` must outlive them and stay
    // unchanged until the exec call is done.
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    // The shell's convention: a child ended by SIGINT, signal 2, gives 130.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // O_CLOEXEC keeps the original pipe ends out of the new program; the copies that dup2 makes on
    // 1 and 2 do not inherit the flag and stay open.
    std::array<int, 2> out_pipe{-1, -1};
    std::array<int, 2> err_pipe{-1, -1};
    check(::pipe2(out_pipe.data(), O_CLOEXEC), "pipe");
    check(::pipe2(err_pipe.data(), O_CLOEXEC), "pipe");

    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    check(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0), "addopen");
    // The path is opened without O_CREAT, so it must exist already. The standard output pipe then
    // has no writer in the child, and `out` stays empty.
    if (options.stdout_path) {
        check(posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path->c_str(), O_WRONLY, 0), "addopen");
    } else {
        check(posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1), "adddup2");
    }
    check(posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2), "adddup2");

    std::vector<std::string> environment = merged_environment(options.environment);
    std::vector<char*> env_pointers = pointers_to(environment);
    std::vector<std::string> arguments = argv;
    std::vector<char*> arg_pointers = pointers_to(arguments);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, arg_pointers.front(), &actions, nullptr, arg_pointers.data(),
                                     env_pointers.data());
    // The parent gives up its write ends as soon as the child has its own copies. If it kept them,
    // the pipes would never reach their end and drain() would wait forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        check(spawned, "posix_spawnp");
    }
    ProcessResult result{.status = -1, .out = {}, .err = {}};
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    result.status = wait_for(pid);
    return result;
}

ProcessResult run_in_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                              std::string_view interrupt_after) {
    // Everything that allocates memory is done before the fork, so that the child has nothing left
    // to do but exec.
    std::vector<std::string> merged = merged_environment(environment);
    std::vector<char*> env_pointers = pointers_to(merged);
    std::vector<std::string> arguments = argv;
    std::vector<char*> arg_pointers = pointers_to(arguments);
    int terminal = -1;
    winsize size{};  // wide enough for a progress line naming a scratch path
    size.ws_col = 250;
    size.ws_row = 24;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    // execve() does not search PATH, so argv[0] has to be a path. When it fails, the child exits
    // with 127, as a shell reports a command it cannot find.
    if (pid == 0) {
        // The child: only exec and _exit between fork and exec.
        ::execve(arg_pointers.front(), arg_pointers.data(), env_pointers.data());
        ::_exit(127);
    }
    ProcessResult result{.status = -1, .out = {}, .err = {}};
    // With no text to wait for, the interruption counts as done and no Ctrl-C is typed.
    bool interrupted = interrupt_after.empty();
    std::array<char, 65536> buffer{};
    while (true) {
        const ssize_t got = ::read(terminal, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // EIO once the child and its descendants closed the terminal
        }
        result.out.append(buffer.data(), static_cast<std::size_t>(got));
        // The search covers all output so far and not just the latest piece, so a text split
        // between two reads is still found. The flag makes sure Ctrl-C is typed once.
        if (!interrupted && result.out.find(interrupt_after) != std::string::npos) {
            interrupted = true;
            const char ctrl_c = '\x03';  // the terminal turns it into SIGINT
            if (::write(terminal, &ctrl_c, 1) != 1) {
                throw std::runtime_error("cannot type into the terminal");
            }
        }
    }
    ::close(terminal);
    result.status = wait_for(pid);
    return result;
}

}  // namespace korv_cli::testing
