// Messages of the velmora command on standard error: "velmora: TEXT" lines.
// A short-lived command writes them as they come; the long-running Squid
// helper switches them to the library's message and error channels, written
// to standard error, so that every line carries the time service's
// timestamp (Squid copies a helper's standard error into its cache.log).
//
// Thread-safety: report() and report_error() may be called from any thread;
// the channel's lock serialises the lines. Timestamped reports are turned on
// and off on the main thread while no other thread reports.
#ifndef VELMORA_CLI_REPORT_H
#define VELMORA_CLI_REPORT_H

#include <cstdio>

#include "velmora/qxlog.h"

namespace velmora_cli {

// A note on what the command did (loading, reloading).
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Something went wrong or was refused.
void report_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes out what a library log channel holds in its buffer, under the
// channel's lock.
void flush_log_channel(LOGFILE *channel);

// Plain reports go to stream from now on (standard error until then); lint
// gives its findings on standard output. Call before other threads report.
void send_plain_reports_to(std::FILE *stream);

// While it lives, reports carry a timestamp. It starts the time service (the
// clock that publishes the timestamp) and stops it when it goes.
class TimestampedReports {
public:
    TimestampedReports();
    TimestampedReports(const TimestampedReports &) = delete;
    TimestampedReports &operator=(const TimestampedReports &) = delete;
    ~TimestampedReports();

private:
    bool time_service_ = false;
};

} // namespace velmora_cli

#endif
