// Process, socket and CPU-placement utilities the daemons share: detaching
// from the terminal, short sleeps and deadlines, non-blocking connects that
// try every resolved address, and applying a thread's CPU placement.
//
// Invariant: every socket a connect call opens is either returned to the
// caller or closed; a connection already known to have failed is never
// returned.
// Thread-safety: every function works on its arguments and the calling
// thread only; qxconnect_init seeds the C library's rand() and should run
// once before connecting threads start, and daemonize forks, so it belongs
// before any thread is started.
#include "velmora/common.h"

#include "velmora/qxlog.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>


namespace {

constexpr long nanos_per_second = 1000000000L;

// Creates a non-blocking socket for one resolved address and starts connecting.
// Returns the socket (connect result in *connect_errno, 0 when it succeeded) or
// the negative result of socket().
int start_connect(const struct addrinfo *entry, int *connect_errno)
{
    int sock = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (sock < 0)
        return sock;
    int on = 1;
    ioctl(sock, FIONBIO, &on);
    *connect_errno = connect(sock, entry->ai_addr, entry->ai_addrlen) == 0 ? 0 : errno;
    return sock;
}

// These two mean the address itself is hopeless, so the other addresses are tried.
bool try_next_address(int connect_errno)
{
    return connect_errno == ECONNREFUSED || connect_errno == ENETUNREACH;
}

int count_addresses(const struct addrinfo *list)
{
    int count = 0;
    for (; list != nullptr; list = list->ai_next)
        count++;
    return count;
}

const struct addrinfo *address_at(const struct addrinfo *list, int index)
{
    while (index-- > 0)
        list = list->ai_next;
    return list;
}

// A connection that started (or finished) is kept unless its status is already
// known to be a failure.
int keep_if_not_failed(int sock)
{
    if (qxconnect_checkstatus(sock, 0) == -1) {
        close(sock);
        return -1;
    }
    return sock;
}

long long first_64_cpus(const cpu_set_t &set)
{
    unsigned long long bits = 0;
    for (int cpu = 0; cpu < 64; cpu++) {
        if (CPU_ISSET(cpu, &set))
            bits |= 1ULL << cpu;
    }
    return static_cast<long long>(bits);
}

void report_own_affinity(const char *format)
{
    cpu_set_t current;
    CPU_ZERO(&current);
    sched_getaffinity(0, sizeof current, &current);
    qxlog_send(QXLOG_DEBUG, format, first_64_cpus(current));
}

bool is_settable_policy(int scheduler)
{
    return scheduler == SCHED_FIFO || scheduler == SCHED_RR || scheduler == SCHED_BATCH;
}

} // namespace

extern "C" {

void daemonize(void) noexcept
{
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0)
        return;
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
}

void qxusleep(int ms) noexcept
{
    struct timespec delay;
    delay.tv_sec = ms / 1000;
    delay.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&delay, nullptr);
}

void qxtimespec(struct timespec *ts, int seconds, int msecs) noexcept
{
    if (ts == nullptr)
        return;
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The millisecond part is carried into the seconds so that tv_nsec stays
    // below one second and the result is a valid deadline.
    long long nanos = static_cast<long long>(now.tv_usec) * 1000LL + static_cast<long long>(msecs) * 1000000LL;
    long long carry = nanos / nanos_per_second;
    nanos %= nanos_per_second;
    if (nanos < 0) {
        nanos += nanos_per_second;
        carry--;
    }
    ts->tv_sec = now.tv_sec + seconds + static_cast<time_t>(carry);
    ts->tv_nsec = static_cast<long>(nanos);
}

void qxconnect_init(void) noexcept
{
    srand(static_cast<unsigned>(time(nullptr)));
}

int qxconnect_addr_nb(struct addrinfo *addresses) noexcept
{
    if (addresses == nullptr)
        return -1;
    const struct addrinfo *picked = address_at(addresses, rand() % count_addresses(addresses));
    int connect_errno = 0;
    int sock = start_connect(picked, &connect_errno);
    if (sock < 0)
        return sock;
    if (!try_next_address(connect_errno))
        return keep_if_not_failed(sock);
    close(sock);
    for (const struct addrinfo *entry = addresses; entry != nullptr; entry = entry->ai_next) {
        sock = start_connect(entry, &connect_errno);
        if (sock < 0)
            return sock;
        if (!try_next_address(connect_errno))
            return keep_if_not_failed(sock);
        close(sock);
    }
    return -1;
}

int qxconnect_nb(const char *servername, int port) noexcept
{
    char service[20];
    snprintf(service, sizeof service, "%d", port);
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *resolved = nullptr;
    if (servername == nullptr || getaddrinfo(servername, service, &hints, &resolved) != 0)
        return -1;
    int sock = qxconnect_addr_nb(resolved);
    freeaddrinfo(resolved);
    return sock;
}

int qxconnect_checkstatus(int sock, int msec) noexcept
{
    if (sock < 0)
        return -1;
    struct pollfd watch;
    watch.fd = sock;
    watch.events = POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL;
    watch.revents = 0;
    // An interrupted wait leaves the connection pending; any other poll
    // failure is a failure, never "still connecting", so callers do not wait
    // forever on a socket poll cannot watch.
    if (poll(&watch, 1, msec) < 0 && errno != EINTR)
        return -1;
    if ((watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return -1;
    if ((watch.revents & POLLOUT) == 0) {
        qxlog_send(QXLOG_DEBUG, "qxconnect_checkstatus is connecting\n");
        return -2;
    }
    char peek;
    if ((watch.revents & POLLIN) != 0 && recv(sock, &peek, 1, MSG_PEEK) < 1)
        return -1;
    int pending = 0;
    socklen_t len = sizeof pending;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
        qxlog_send(QXLOG_DEBUG, "qxconnect_checkstatus getsockopt return errore\n");
        return -1;
    }
    if (pending != 0) {
        qxlog_send(QXLOG_DEBUG, "qxconnect_checkstatus getsocketopt find error=0x%x\n", static_cast<unsigned>(pending));
        return -1;
    }
    return 0;
}

int qxconnect(const char *servername, int port, int seconds) noexcept
{
    int sock = qxconnect_nb(servername, port);
    if (sock < 0)
        return -1;
    if (qxconnect_checkstatus(sock, seconds * 1000) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

void qxcpuinfo_init(qxcpuinfo *cpuinfo) noexcept
{
    if (cpuinfo == nullptr)
        return;
    cpuinfo->affinity_all = 1;
    CPU_ZERO(&cpuinfo->affinity_set);
    cpuinfo->priority_set = 0;
    cpuinfo->priority = 0;
    cpuinfo->scheduler_set = 0;
    cpuinfo->scheduler = 0;
}

int qxcpuinfo_set(pthread_t thread, qxcpuinfo *cpuinfo) noexcept
{
    if (cpuinfo == nullptr)
        return 0;
    if (cpuinfo->affinity_all == 0) {
        report_own_affinity("qxcpuinfo: current affinity prior to set %lld\n");
        sched_setaffinity(0, sizeof cpuinfo->affinity_set, &cpuinfo->affinity_set);
        report_own_affinity("qxcpuinfo: current affinity after to set %lld\n");
    }
    if (cpuinfo->scheduler_set != 0 && is_settable_policy(cpuinfo->scheduler)) {
        if (cpuinfo->priority_set == 0)
            return 0;
        if (cpuinfo->priority >= 0) {
            struct sched_param param;
            std::memset(&param, 0, sizeof param);
            param.sched_priority = cpuinfo->priority;
            pthread_setschedparam(thread, cpuinfo->scheduler, &param);
        }
        pthread_setschedprio(thread, cpuinfo->priority);
    } else if (cpuinfo->priority_set != 0) {
        pthread_setschedprio(thread, cpuinfo->priority);
    }
    return 0;
}

} // extern "C"
