// Checks the same loopback ports with our probe and with nmap in one run and prints, per case,
// both verdicts, the median wall time and the peak memory of each, and their ratios.
//   probe-bench PROBE NMAP [REPEATS]
// Exit status 1 when a verdict differs from nmap's. Only 127.0.0.1 is ever probed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct RunResult {
    std::string verdict;
    double seconds = 0;
    long peakKb = 0;
};

struct Case {
    std::string name;
    std::string scan;
    int port = 0;
    int repeats = 0;
};

struct Fixture {
    int tcpListener = -1;
    int udpResponder = -1;
    int tcpFull = -1;
    std::vector<int> queueFillers;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int boundSocket(int type, int port = 0) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        std::perror("bind");
        std::exit(2);
    }
    return fd;
}

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A port that nothing is bound to: bind one, note it, let it go.
int unusedPort(int type) {
    const int fd = boundSocket(type);
    const int port = portOf(fd);
    close(fd);
    return port;
}

void acceptLoop(Fixture& fixture) {
    while (!fixture.stop) {
        const int client = accept(fixture.tcpListener, nullptr, nullptr);
        if (client >= 0)
            close(client);
    }
}

void answerLoop(Fixture& fixture) {
    char buffer[2048];
    while (!fixture.stop) {
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        const ssize_t size = recvfrom(fixture.udpResponder, buffer, sizeof(buffer), 0,
                                      reinterpret_cast<sockaddr*>(&peer), &length);
        if (size >= 0)
            sendto(fixture.udpResponder, buffer, static_cast<size_t>(size), 0,
                   reinterpret_cast<sockaddr*>(&peer), length);
    }
}

// A listener whose accept queue is full drops further SYNs: "filtered" without a firewall.
int fullQueuePort(Fixture& fixture) {
    fixture.tcpFull = boundSocket(SOCK_STREAM);
    listen(fixture.tcpFull, 0);
    const sockaddr_in address = loopback(portOf(fixture.tcpFull));
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Non-blocking: the connection stays in progress, which is all the queue needs.
        (void)connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        fixture.queueFillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return portOf(fixture.tcpFull);
}

std::vector<Case> setUp(Fixture& fixture, int repeats) {
    fixture.tcpListener = boundSocket(SOCK_STREAM);
    listen(fixture.tcpListener, 64);
    fixture.udpResponder = boundSocket(SOCK_DGRAM);
    const timeval tick{0, 100000};
    setsockopt(fixture.tcpListener, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof(tick));
    setsockopt(fixture.udpResponder, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof(tick));
    fixture.threads.emplace_back(acceptLoop, std::ref(fixture));
    fixture.threads.emplace_back(answerLoop, std::ref(fixture));
    const int silent = boundSocket(SOCK_DGRAM);  // bound, never read: kept open until exit
    return {
        {"TCP open", "-sT", portOf(fixture.tcpListener), repeats},
        {"TCP closed", "-sT", unusedPort(SOCK_STREAM), repeats},
        {"UDP closed", "-sU", unusedPort(SOCK_DGRAM), repeats},
        {"UDP open", "-sU", portOf(fixture.udpResponder), repeats},
        {"UDP silent", "-sU", portOf(silent), 2},
        {"TCP dropped", "-sT", fullQueuePort(fixture), 2},
    };
}

void tearDown(Fixture& fixture) {
    fixture.stop = true;
    for (std::thread& thread : fixture.threads)
        thread.join();
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t size;
    while ((size = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(size));
    return text;
}

// "8080/tcp open" in the probe's output and in nmap's port table alike.
std::string verdictOf(const std::string& output, int port) {
    const std::regex line("(^|\\n)" + std::to_string(port) + "/(tcp|udp)\\s+(\\S+)");
    std::smatch match;
    return std::regex_search(output, match, line) ? match[3].str() : "?";
}

RunResult runOnce(const std::string& program, const Case& check) {
    int out[2];
    if (pipe(out) != 0)
        std::exit(2);
    const std::string port = std::to_string(check.port);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(program.c_str(), program.c_str(), check.scan.c_str(), "127.0.0.1", "-p", port.c_str(),
              "-Pn", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    const std::string output = readAll(out[0]);
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    RunResult result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKb = usage.ru_maxrss;
    result.verdict = verdictOf(output, check.port);
    return result;
}

struct Summary {
    std::string verdict;
    double medianSeconds = 0;
    long peakKb = 0;
    bool steady = true;  // the same verdict every time
};

Summary measure(const std::string& program, const Case& check) {
    std::vector<double> times;
    Summary summary;
    for (int i = 0; i < check.repeats; ++i) {
        const RunResult run = runOnce(program, check);
        if (i == 0)
            summary.verdict = run.verdict;
        summary.steady = summary.steady && run.verdict == summary.verdict;
        summary.peakKb = std::max(summary.peakKb, run.peakKb);
        times.push_back(run.seconds);
    }
    std::sort(times.begin(), times.end());
    summary.medianSeconds = times[times.size() / 2];
    return summary;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROBE NMAP [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string probe = argv[1];
    const std::string nmap = argv[2];
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    Fixture fixture;
    const std::vector<Case> cases = setUp(fixture, repeats);
    std::printf("%-12s %-14s %-14s %5s %10s %10s %8s %9s %9s %8s\n", "case", "probe", "nmap",
                "same", "probe ms", "nmap ms", "faster", "probe KB", "nmap KB", "mem 1/x");
    bool allSame = true;
    for (const Case& check : cases) {
        const Summary ours = measure(probe, check);
        const Summary theirs = measure(nmap, check);
        const bool same = ours.steady && theirs.steady && ours.verdict == theirs.verdict;
        allSame = allSame && same;
        std::printf("%-12s %-14s %-14s %5s %10.1f %10.1f %7.1fx %9ld %9ld %7.1fx\n",
                    check.name.c_str(), ours.verdict.c_str(), theirs.verdict.c_str(),
                    same ? "yes" : "NO", ours.medianSeconds * 1000, theirs.medianSeconds * 1000,
                    theirs.medianSeconds / ours.medianSeconds, ours.peakKb, theirs.peakKb,
                    static_cast<double>(theirs.peakKb) / static_cast<double>(ours.peakKb));
        std::fflush(stdout);
    }
    tearDown(fixture);
    return allSame ? 0 : 1;
}
