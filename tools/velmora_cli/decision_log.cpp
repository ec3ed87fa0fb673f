// The decision log on the library's remoteadmin channel. The channel is made
// here and taken down in the destructor; the other channels are left as the
// caller set them up.
//
// Thread-safety: see decision_log.h.
#include "velmora_cli/decision_log.h"

#include <cerrno>
#include <cstring>

#include "velmora/qxlog.h"
#include "velmora/qxtime.h"
#include "velmora_cli/report.h"

namespace velmora_cli {

namespace {

// Appends a field; "-" when empty, control characters as %XX so the line
// cannot be split or forged.
void append_field(std::string &out, std::string_view value)
{
    // Bytes below 0x20 and 0x7f become '%' and two uppercase hex digits, so a tab becomes %09 and
    // DEL %7F; the unsigned cast lets bytes from 0x80 up pass unchanged.
    static constexpr char hex[] = "0123456789ABCDEF";
    if (value.empty()) {
        out += '-';
        return;
    }
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        } else {
            out += ch;
        }
    }
}

void *flush_channel(void *data)
{
    flush_log_channel(static_cast<LOGFILE *>(data));
    return nullptr;
}

} // namespace

bool parse_decision_log_level(std::string_view text, DecisionLogLevel &level)
{
    if (text == "none")
        level = DecisionLogLevel::none;
    else if (text == "denied")
        level = DecisionLogLevel::denied;
    else if (text == "all")
        level = DecisionLogLevel::all;
    else
        return false;
    return true;
}

DecisionLog::~DecisionLog()
{
    if (!open_)
        return;
    // The flush task is removed before the channel is destroyed, so it never runs with a destroyed
    // channel.
    if (flush_task_ != nullptr)
        del_cron_task(static_cast<CronTaskPtr>(flush_task_));
    // The global is cleared before the channel is destroyed, so the channel is no longer reachable
    // through qxlog_remoteadmin.
    LOGFILE *channel = qxlog_remoteadmin;
    qxlog_remoteadmin = nullptr;
    qxlog_destroy(channel);
}

bool DecisionLog::open(DecisionLogLevel level, const std::string &path, int64_t max_size, int32_t history,
                       std::string &error)
{
    // The level is kept even for none; open_ then stays false, so records() answers false for
    // every decision.
    level_ = level;
    if (level == DecisionLogLevel::none)
        return true;
    if (path.empty()) {
        error = "the decision log needs a file (--log-file FILE)";
        return false;
    }
    LOGFILE *channel = qxlog_create(path.c_str(), max_size, history, 1);
    if (channel == nullptr) {
        error = "cannot set up the decision log " + path;
        return false;
    }
    // A created channel with a negative descriptor did not open its file; the message reads errno
    // before qxlog_destroy runs.
    if (channel->fd < 0) {
        error = "cannot open the decision log " + path + ": " + std::strerror(errno);
        qxlog_destroy(channel);
        return false;
    }
    qxlog_remoteadmin = channel;
    open_ = true;
    flush_task_ = add_cron_task(1, flush_channel, channel);
    return true;
}

std::string DecisionLog::format(const Decision &decision)
{
    std::string line;
    // append_field writes at least one character ('-' for an empty field), so a tab goes before
    // every field but the first: six empty fields give -\t-\t-\t-\t-\t-.
    for (std::string_view field :
         {decision.client, decision.user, decision.url, decision.verdict, decision.categories, decision.entry}) {
        if (!line.empty())
            line += '\t';
        append_field(line, field);
    }
    return line;
}

void DecisionLog::record(const Decision &decision) const
{
    // records() is checked before formatting, so skipped decisions build no string; the line is
    // passed as a %s argument, so a '%' in a URL is never read as a conversion.
    if (!records(decision.denied))
        return;
    qxlog_send(QXLOG_REMOTEADMIN, "%s\n", format(decision).c_str());
}

} // namespace velmora_cli
