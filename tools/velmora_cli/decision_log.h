// The decision log: one line per answered request (time, client, user, URL,
// verdict, categories, governing entry), written through the library's
// remoteadmin log channel, so the file gets the library's time prefix, its
// size rotation and its numbered generations.
//
// A line is the 19-character local time, a space, then the six fields
// separated by tabs; an unknown field is "-", and control characters inside
// a field are percent-escaped, so every decision is exactly one line.
//
// Thread-safety: open() and the destructor run on the main thread while no
// request is served; record() may run from any thread (the channel's lock
// serialises writers). Timestamps and the once-a-second flush come from the
// time service, which the caller starts (qxtime_initialize) before open();
// lines reach the file within a second, and all of them when the log closes.
#ifndef VELMORA_CLI_DECISION_LOG_H
#define VELMORA_CLI_DECISION_LOG_H

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora_cli {

enum class DecisionLogLevel { none, denied, all };

// Reads "none", "denied" or "all"; false for anything else.
bool parse_decision_log_level(std::string_view text, DecisionLogLevel &level);

struct Decision {
    std::string_view client{};
    std::string_view user{};
    std::string_view url{};
    std::string_view verdict{};    // the action's short form, or "none"
    std::string_view categories{}; // names, comma-separated
    std::string_view entry{};      // the governing entry's text
    bool denied = false;
};

class DecisionLog {
public:
    DecisionLog() = default;
    DecisionLog(const DecisionLog &) = delete;
    DecisionLog &operator=(const DecisionLog &) = delete;
    // Flushes and closes the file.
    ~DecisionLog();

    // Opens (appending) path; the file is rotated when it reaches max_size
    // bytes (at least 100000, as the library's channels do it), keeping
    // history generations path.0 .. path.N-1. With level none nothing is
    // opened. False with the reason in error.
    bool open(DecisionLogLevel level, const std::string &path, int64_t max_size, int32_t history,
              std::string &error);

    // Whether a decision of this kind is written at all.
    bool records(bool denied) const
    {
        return open_ && (level_ == DecisionLogLevel::all || (level_ == DecisionLogLevel::denied && denied));
    }

    // Writes the line when the level asks for it.
    void record(const Decision &decision) const;

    // The line record() writes, without the time prefix and line feed.
    static std::string format(const Decision &decision);

private:
    DecisionLogLevel level_ = DecisionLogLevel::none;
    bool open_ = false;
    void *flush_task_ = nullptr; // the time service's once-a-second flush
};

} // namespace velmora_cli

#endif
