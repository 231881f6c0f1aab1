// Runs a program in network and mount namespaces of its own, where the only network is loopback
// and /etc/resolv.conf (a private copy) names 127.0.0.1 as the DNS server. With --silent a UDP
// and a TCP socket hold port 53 there and never answer: every DNS query goes unanswered, as
// with a silent server; without it the queries are refused at once. The machine's /etc and
// network are untouched.
//   isolated_dns [--silent] [--options RESOLVER_OPTIONS] -- PROGRAM ARGS...
// Exits with the program's exit code; 77 when the namespaces cannot be made here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kCannotIsolate = 77;

bool WriteFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

int Refuse(const char* what) {
    std::fprintf(stderr, "isolated_dns: %s: %s\n", what, std::strerror(errno));
    return kCannotIsolate;
}

bool LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return ok;
}

// A socket on 127.0.0.1:53 that is never read (UDP) or never accepts (TCP).
bool HoldPort53(int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return false;
    return type != SOCK_STREAM || listen(fd, 1) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    bool silent = false;
    std::string options = "timeout:25 attempts:2";
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        if (std::strcmp(argv[at], "--silent") == 0)
            silent = true;
        else if (std::strcmp(argv[at], "--options") == 0 && at + 1 < argc)
            options = argv[++at];
    }
    if (at + 1 >= argc) {
        std::fprintf(stderr, "usage: isolated_dns [--silent] [--options OPTS] -- PROGRAM ARGS\n");
        return 2;
    }
    char** command = argv + at + 1;

    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
        return Refuse("unshare");
    // Inside, this process is root of its namespaces, mapped to the user who started it.
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return Refuse("uid_map");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Refuse("mount private");
    char resolvConf[] = "/tmp/isolated-dns-XXXXXX";
    const int fd = mkstemp(resolvConf);
    if (fd < 0)
        return Refuse("mkstemp");
    close(fd);
    if (!WriteFile(resolvConf, "nameserver 127.0.0.1\noptions " + options + "\n"))
        return Refuse("resolv.conf");
    const bool mounted = mount(resolvConf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    unlink(resolvConf);  // the mount keeps it
    if (!mounted)
        return Refuse("bind /etc/resolv.conf");
    if (!LoopbackUp())
        return Refuse("loopback");
    if (silent && (!HoldPort53(SOCK_DGRAM) || !HoldPort53(SOCK_STREAM)))
        return Refuse("port 53");

    const pid_t child = fork();
    if (child < 0)
        return Refuse("fork");
    if (child == 0) {
        execvp(command[0], command);
        std::fprintf(stderr, "isolated_dns: cannot run %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
