// Messages of the velmora command. Plain lines go straight to standard error;
// timestamped ones through the library's message and error channels, written
// to standard error and flushed after every line (a helper's log must not lag
// behind what it did).
//
// Invariant: the channel pointers are set only while a TimestampedReports
// lives, and then both point to channels writing to standard error.
#include "velmora_cli/report.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "velmora/qxlog.h"
#include "velmora/qxtime.h"

namespace velmora_cli {

namespace {


std::atomic<bool> timestamped{false};
std::FILE *plain_stream = stderr;

std::string formatted(const char *format, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return format;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, ap);
    text.pop_back();
    return text;
}

void send(int log_type, const char *format, va_list ap)
{
    std::string text = formatted(format, ap);
    if (!timestamped) {
        std::fprintf(plain_stream, "velmora: %s\n", text.c_str());
        return;
    }
    qxlog_send(log_type, "velmora: %s\n", text.c_str());
    flush_log_channel(qxlog_get_by_type(log_type));
}

} // namespace

void flush_log_channel(LOGFILE *channel)
{
    pthread_mutex_lock(&channel->lock);
    qxlog_flush_unlocked(channel);
    pthread_mutex_unlock(&channel->lock);
}

void send_plain_reports_to(std::FILE *stream)
{
    plain_stream = stream;
}

void report(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    send(QXLOG_MESSAGE, format, ap);
    va_end(ap);
}

void report_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    send(QXLOG_ERROR, format, ap);
    va_end(ap);
}

// The channel writes to a duplicate of standard error rather than to a file
// opened by name: it shares the offset of what the shell redirected (so no
// line overwrites another) and works on a socket too. Messages and errors
// share the one channel, so their lines keep their order.
TimestampedReports::TimestampedReports()
{
    time_service_ = qxtime_initialize() == 0;
    if (!time_service_)
        return;
    LOGFILE *channel = qxlog_create("standard error", 100000, 0, 0);
    int fd = channel != nullptr ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        qxlog_destroy(channel);
        return;
    }
    channel->fd = fd;
    channel->enabled = 1;
    // Standard error is never rotated: no size reaches this one.
    channel->max_size = INT64_MAX;
    qxlog_message = channel;
    qxlog_error = channel;
    timestamped = true;
}

TimestampedReports::~TimestampedReports()
{
    if (timestamped) {
        timestamped = false;
        LOGFILE *channel = qxlog_message;
        qxlog_message = nullptr;
        qxlog_error = nullptr;
        qxlog_destroy(channel);
    }
    if (time_service_)
        qxtime_terminate();
}

} // namespace velmora_cli
