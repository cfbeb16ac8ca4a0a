/*
 * Spawns the helper with one end of a socket pair as its descriptor 3, and hands out an object
 * only after the helper has answered with the ready byte. From then on two-byte messages go to the
 * helper through send(). Destruction runs in a fixed order: goodbye, close, wait for the child. A
 * failed handshake ends through the same destructor, after a SIGKILL.
 */
#include "platform/x11/X11Guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

extern char** environ;

namespace kelvora {

namespace {

constexpr int kGuardianFd = 3;  // the socket's number in the guardian
constexpr int kReadyTimeoutMs = 2000;

void closeQuietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

// Follows the link to the running executable, so the result does not depend on the working
// directory: /opt/k/bin/app gives /opt/k/bin/kelvora-guardian. The fallback is returned without
// checking that it exists; start() reports it if it cannot be run.
std::string X11Guardian::defaultHelperPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / "kelvora-guardian";
        if (::access(beside.c_str(), X_OK) == 0) {
            return beside;
        }
    }
#ifdef KELVORA_HELPER_DIR
    return std::string(KELVORA_HELPER_DIR) + "/kelvora-guardian";
#else
    return "kelvora-guardian";
#endif
}

std::unique_ptr<X11Guardian> X11Guardian::start(const std::string& helperPath,
                                                const std::string& displayName,
                                                std::string& error) {
    std::array<int, 2> ends{-1, -1};
    // Close-on-exec on both ends: a child that inherited the program's end would keep the socket
    // open after the program died, and the guardian would never see it close.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        error = std::string("cannot make the guardian's socket: ") + std::strerror(errno);
        return nullptr;
    }
    // Above the guardian's number, so that dup2 always makes a descriptor without
    // close-on-exec there.
    const int childEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kGuardianFd + 1);
    ::close(ends[1]);
    if (childEnd < 0) {
        error = std::string("cannot make the guardian's socket: ") + std::strerror(errno);
        ::close(ends[0]);
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, kGuardianFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own; default signal handling and no blocked signals, whatever this
    // thread has.
    sigset_t none;
    sigemptyset(&none);
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1}) {
        sigaddset(&handled, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &handled);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The pointers in `arguments` point into these strings, so this vector must stay unchanged
    // until posix_spawn has returned.
    std::vector<std::string> argumentText{helperPath, displayName};
    std::vector<char*> arguments;
    for (std::string& argument : argumentText) {
        arguments.push_back(argument.data());
    }
    arguments.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, helperPath.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childEnd);
    // posix_spawn returns the error number itself, so the message is made from `spawned` and not
    // from errno.
    if (spawned != 0) {
        error = "cannot start " + helperPath + ": " + std::strerror(spawned);
        ::close(ends[0]);
        return nullptr;
    }

    // The object owns the socket and the child from here on, so the failure path below closes
    // nothing itself.
    std::unique_ptr<X11Guardian> guardian(new X11Guardian(ends[0], pid));
    pollfd ready{ends[0], POLLIN, 0};
    char answer = 0;
    int polled = 0;
    do {
        polled = ::poll(&ready, 1, kReadyTimeoutMs);
    } while (polled < 0 && errno == EINTR);
    // Covers a timeout (poll gives 0), a guardian that exited early (read gives 0, as this process
    // has closed its copy of the child's end) and a wrong byte. Without the SIGKILL, a guardian
    // that hangs would block the destructor's waitpid.
    if (polled <= 0 || ::read(ends[0], &answer, 1) != 1 || answer != kReady) {
        error = helperPath + " did not start on the display \"" + displayName + "\"";
        ::kill(pid, SIGKILL);
        return nullptr;  // the destructor reaps it
    }
    return guardian;
}

X11Guardian::~X11Guardian() {
    const char goodbye[2] = {kGoodbye, 0};
    [[maybe_unused]] const ssize_t sent = ::send(socket_, goodbye, sizeof goodbye, MSG_NOSIGNAL);
    closeQuietly(socket_);
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void X11Guardian::send(char kind, unsigned code) {
    // One byte is enough because X keycodes end at 255: keyDown(38) sends 'K' and 38.
    const char message[2] = {kind, static_cast<char>(code & 0xFF)};
    ssize_t sent = 0;
    do {
        sent = ::send(socket_, message, sizeof message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
}

}  // namespace kelvora
