// Typed configuration values: each accessor reads one setting of a
// configuration and converts it; the dumps write values back as setting lines
// in the syntax the reader accepts.
//
// Invariants: an accessor writes its result only when it returns 0 (the
// setting is present and readable); otherwise the caller's default stays. A
// dump read back by the configuration reader gives the same settings.
// Thread-safety: accessors only read their configuration (see config.cpp for
// who may change it) and query interfaces with a socket of their own.
#include "velmora/config.h"

#include "config_store.h"
#include "velmora/common.h"
#include "velmora/qxif.h"
#include "velmora/qxlog.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <sched.h>
#include <string>
#include <strings.h>

using velmora::config_find_item;
using velmora::config_copy_out;
using velmora::config_value_token;

namespace {

// Deleter for OwnedText: keys built by asprintf come from malloc, so they are released with free
// when the owner leaves scope.
struct TextFree {
    void operator()(char *text) const noexcept { std::free(text); }
};
using OwnedText = std::unique_ptr<char, TextFree>;

// Bounds both the CPU numbers read_affinity accepts and the bits the dump and the "ALL" fill walk;
// the static_assert makes CPU_SET and CPU_ISSET on any index below this stay inside cpu_set_t.
constexpr int cpu_count = 1024;
static_assert(CPU_SETSIZE >= cpu_count, "cpu_set_t must hold 1024 CPUs");

// value is the multiplier for every word of the group. The longest group has nine words, so the
// tenth slot is always zero-filled and ends the list.
struct UnitGroup {
    long long value;
    const char *words[10]; // ends with nullptr
};

// Multipliers in milliseconds, e.g. "min" gives 60000. "m" means minutes here but megabytes in
// size_units; each table is searched on its own.
constexpr UnitGroup duration_units[] = {
    {1, {"ms", "msec", "msecs", "msecond", "mseconds", "millis", "millisec", "millisecond", "milliseconds"}},
    {1000, {"s", "sec", "secs", "second", "seconds"}},
    {60000, {"m", "min", "mins", "minute", "minutes"}},
    {3600000, {"h", "hour", "hours"}},
    {86400000, {"d", "day", "days"}},
};

// Words ending in "bit" or "bits" count bits: their value is an eighth of the
// byte value of the same prefix. The binary tera words begin with "teb".
constexpr UnitGroup size_units[] = {
    {1000LL, {"k", "kb", "kbs", "kilo", "kilos", "kbyte", "kbytes", "kilobyte", "kilobytes"}},
    {125LL, {"kbit", "kbits", "kilobit", "kilobits"}},
    {1024LL, {"kib", "kibs", "kibyte", "kibytes", "kibibyte", "kibibytes"}},
    {128LL, {"kibit", "kibits", "kibibit", "kibibits"}},
    {1000000LL, {"m", "mb", "mbs", "meg", "megs", "mbyte", "mbytes", "megabyte", "megabytes"}},
    {125000LL, {"mbit", "mbits", "megabit", "megabits"}},
    {1048576LL, {"mib", "mibs", "mibyte", "mibytes", "mebibyte", "mebibytes"}},
    {131072LL, {"mibit", "mibits", "mebibit", "mebibits"}},
    {1000000000LL, {"g", "gb", "gbs", "gig", "gigs", "gbyte", "gbytes", "gigabyte", "gigabytes"}},
    {125000000LL, {"gbit", "gbits", "gigabit", "gigabits"}},
    {1073741824LL, {"gib", "gibs", "gibyte", "gibytes", "gibibyte", "gibibytes"}},
    {134217728LL, {"gibit", "gibits", "gibibit", "gibibits"}},
    {1000000000000LL, {"t", "tb", "tbs", "tera", "teras", "tbyte", "tbytes", "terabyte", "terabytes"}},
    {125000000000LL, {"tbit", "tbits", "terabit", "terabits"}},
    {1099511627776LL, {"teb", "tebs", "tebyte", "tebytes", "tebibyte", "tebibytes"}},
    {137438953472LL, {"tebit", "tebits", "tebibit", "tebibits"}},
};

// Pairs a scheduler word of the configuration with the policy number stored in qxcpuinfo.
struct NamedScheduler {
    const char *name;
    int policy;
};

// Both read_scheduler and scheduler_name walk this one table, so a dumped scheduler line reads
// back as the same policy.
constexpr NamedScheduler schedulers[] = {
    {"SCHED_OTHER", 0},
    {"SCHED_FIFO", 1},
    {"SCHED_RR", 2},
    {"SCHED_BATCH", 3},
};

// Case-insensitive linear search that stops at the first group listing the word, e.g. "KiB" gives
// 1024. 0 means unknown, which scaled_value rejects as a multiplier below 1.
template <size_t N>
long long unit_value(const UnitGroup (&groups)[N], const char *word) noexcept
{
    for (const UnitGroup &group : groups) {
        for (const char *const *candidate = group.words; *candidate != nullptr; candidate++) {
            if (strcasecmp(*candidate, word) == 0)
                return group.value;
        }
    }
    return 0;
}

long long second_unit_value(const char *word) noexcept
{
    // Reuses the millisecond words and divides by 1000: "min" gives 60, while "ms" gives 0 and is
    // therefore refused by scaled_value.
    return config_parse_msec_name(word) / 1000;
}

bool is_digit(char c) noexcept
{
    // The cast keeps bytes of 0x80 and above from reaching isdigit as negative values, which the C
    // library does not allow.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The decimal number from begin to exactly end, as strtoll reads it (leading
// white space and a sign allowed, no range test). A text without digits is no
// number: it must not read as 0.
bool read_number(const char *begin, const char *end, long long &out) noexcept
{
    char *stop = nullptr;
    long long number = std::strtoll(begin, &stop, 10);
    // stop == begin rejects a text with no digits; stop != end rejects trailing text, so "12x"
    // fails as a whole word. scaled_value moves end to the start of the unit, so "90s" reads as
    // 90.
    if (stop == begin || stop != end)
        return false;
    out = number;
    return true;
}

bool read_whole_number(const char *text, long long &out) noexcept
{
    // The whole string must be the number, so any unit word or other suffix makes it fail.
    return read_number(text, text + std::strlen(text), out);
}

// The two texts joined into a new key; nullptr when either is NULL or the key
// cannot be allocated.
OwnedText join_key(const char *first, const char *second, const char *separator = "") noexcept
{
    // A NULL part also covers the NULL module names the callers pass through.
    if (first == nullptr || second == nullptr)
        return nullptr;
    char *key = nullptr;
    // On failure asprintf returns a negative count and key is not usable, so nothing is owned.
    if (asprintf(&key, "%s%s%s", first, separator, second) < 0)
        return nullptr;
    return OwnedText(key);
}

// Calls a plain accessor with the key "module->setting".
template <typename Result, typename Plain, typename... Outputs>
Result with_module_key(Result failure, Plain plain, void *config, const char *module, const char *setting,
                       Outputs... outputs) noexcept
{
    // "web" and "port" give the key "web->port". A NULL part or a failed allocation returns
    // failure without calling plain.
    OwnedText key = join_key(module, setting, "->");
    if (!key)
        return failure;
    return plain(config, key.get(), outputs...);
}

char *malloc_copy(const std::string &text) noexcept
{
    // Copies the terminating NUL too, so the caller can free the result with free. Returns nullptr
    // when malloc fails.
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

const char *first_nonempty_token(const configuration_item *item, int from) noexcept
{
    // Starts at from and skips empty words; returns nullptr when none is left.
    for (int i = from; i < item->token_count; i++) {
        if (item->tokens[i][0] != '\0')
            return item->tokens[i];
    }
    return nullptr;
}

using UnitValue = long long (*)(const char *word) noexcept;

// A number with an optional unit, either directly behind it ("90s") or as the
// next non-empty word ("90 seconds"), times the unit's value. Fails for an
// unknown unit, a multiplier below 1, a value without digits and a product
// that does not fit.
std::optional<long long> scaled_value(void *config, const char *key, UnitValue value_of_unit) noexcept
{
    const configuration_item *item = config_find_item(config, key);
    // Token 0 is the key itself, so the value needs at least a second token.
    if (item == nullptr || item->token_count < 2)
        return std::nullopt;
    const char *token = item->tokens[1];
    const char *number_end = token + std::strlen(token);
    long long multiplier = 1;
    // "90s": config_parse_find_name returns "s", the number ends there, and in milliseconds the
    // result is 90 × 1000 = 90000. A unit glued to the number means any later words are ignored.
    if (const char *unit = config_parse_find_name(token)) {
        multiplier = value_of_unit(unit);
        number_end = unit;
    } else if (const char *word = first_nonempty_token(item, 2)) {
        multiplier = value_of_unit(word);
    }
    long long number = 0;
    long long product = 0;
    // A leading '-' is read by strtoll, so "-5 s" yields -5000. __builtin_mul_overflow returns
    // true when the product does not fit in long long.
    if (multiplier < 1 || !read_number(token, number_end, number) ||
        __builtin_mul_overflow(number, multiplier, &product))
        return std::nullopt;
    return product;
}

int failure_mode_of(const char *token) noexcept
{
    // A missing token, and any word other than the two below compared case-insensitively, yields
    // CONFIG_FAILURE_OTHER.
    if (token == nullptr)
        return CONFIG_FAILURE_OTHER;
    if (strcasecmp(token, "shutdown") == 0)
        return CONFIG_FAILURE_SHUTDOWN;
    if (strcasecmp(token, "denypage") == 0)
        return CONFIG_FAILURE_DENYPAGE;
    return CONFIG_FAILURE_OTHER;
}

// The value token of the module's own key, else of the shared key.
const char *module_or_shared_token(void *config, const char *modulename, const char *suffix,
                                   const char *shared_key) noexcept
{
    // The module key is the name with the suffix glued on with no separator: "web" with "_failure"
    // gives "web_failure".
    OwnedText module_key = join_key(modulename, suffix);
    const char *token = config_value_token(config, module_key.get());
    return token != nullptr ? token : config_value_token(config, shared_key);
}

int interface_address(const char *key, const char *token, char **value) noexcept
{
    // Counts the prefix without its NUL, so token + prefix_length is the device name, e.g. "eth0"
    // from "$IPADDR_eth0".
    constexpr size_t prefix_length = sizeof "$IPADDR_" - 1;
    struct in_addr address {};
    if (qxif_get_ipv4_addr(token + prefix_length, &address) != 0) {
        char reason[128];
        // The returned pointer is printed rather than reason, since this form of strerror_r may
        // return a static string and leave the buffer untouched.
        const char *text = strerror_r(errno, reason, sizeof reason);
        qxlog_send(QXLOG_ERROR, "config: couldnt convert ipaddr for '%s' = '%s': %s.  Expected valid ipv4 device name\n",
                   key, token, text);
        return 1;
    }
    char dotted[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address, dotted, sizeof dotted) == nullptr)
        return 1;
    // The address is copied out in dotted decimal; a conversion failure returns 1 with *value
    // untouched.
    return config_copy_out(dotted, value);
}

// Examines every word after the key: "ALL" ends the examination with no
// restriction; CPU numbers up to 1024 restrict the placement, those below 1024
// join the set; empty words and negative or larger numbers are ignored.
void read_affinity(const configuration_item *item, qxcpuinfo *cpuinfo) noexcept
{
    // Starts at 1 to skip the key token. Bits already in affinity_set are kept, so the set only
    // grows.
    for (int i = 1; i < item->token_count; i++) {
        const char *token = item->tokens[i];
        // Returning here ignores every later word; CPUs set by earlier words stay in the set.
        if (strcasecmp(token, "ALL") == 0) {
            cpuinfo->affinity_all = 1;
            return;
        }
        if (token[0] == '\0')
            continue;
        // Read without an end check, so "3x" counts as CPU 3.
        long cpu = std::strtol(token, nullptr, 10);
        if (cpu < 0 || cpu > cpu_count)
            continue;
        // A lone "1024" takes this path, so affinity_all becomes 0 while the set gains no bit.
        cpuinfo->affinity_all = 0;
        if (cpu < cpu_count)
            CPU_SET(static_cast<size_t>(cpu), &cpuinfo->affinity_set);
    }
}

void read_scheduler(const char *token, qxcpuinfo *cpuinfo) noexcept
{
    // A NULL or unknown name leaves scheduler and scheduler_set as they were.
    if (token == nullptr)
        return;
    for (const NamedScheduler &scheduler : schedulers) {
        if (strcasecmp(token, scheduler.name) == 0) {
            cpuinfo->scheduler = scheduler.policy;
            cpuinfo->scheduler_set = 1;
            return;
        }
    }
}

const char *scheduler_name(int policy) noexcept
{
    for (const NamedScheduler &scheduler : schedulers) {
        if (scheduler.policy == policy)
            return scheduler.name;
    }
    // A policy not in the table is dumped under this name.
    return "SCHED_OTHER";
}

std::string cpuinfo_lines(const char *prefix, const qxcpuinfo *cpuinfo)
{
    // prefix is glued to each setting name with no separator, matching the keys
    // config_parse_cpuinfo builds, so the dump reads back. Prefix "web_" with CPUs 0 and 3 gives
    // "web_thread_affinity 0 3".
    std::string text(prefix);
    text += "thread_affinity";
    if (cpuinfo->affinity_all != 0) {
        text += " ALL";
    } else {
        for (int cpu = 0; cpu < cpu_count; cpu++) {
            if (CPU_ISSET(static_cast<size_t>(cpu), &cpuinfo->affinity_set))
                text += " " + std::to_string(cpu);
        }
    }
    // The affinity line is always written, even when the set is empty; the priority and scheduler
    // lines appear only when their flags are set.
    text += "\n";
    if (cpuinfo->priority_set != 0)
        text += std::string(prefix) + "thread_priority " + std::to_string(cpuinfo->priority) + "\n";
    if (cpuinfo->scheduler_set != 0)
        text += std::string(prefix) + "thread_scheduler " + scheduler_name(cpuinfo->scheduler) + "\n";
    return text;
}

} // namespace

extern "C" {

/* ---- Converted values ---- */

int config_parse_int(void *config, const char *setting, int *value) noexcept
{
    long long number = 0;
    // value is tested first, so a NULL pointer fails without any lookup.
    if (value == nullptr || config_parse_longlong(config, setting, &number) != 0)
        return 1;
    // No range test: the value is truncated to 32 bits.
    *value = static_cast<int>(number);
    return 0;
}

int config_parse_longlong(void *config, const char *setting, long long *value) noexcept
{
    const char *token = config_value_token(config, setting);
    long long number = 0;
    // Only base 10 is accepted: "0x10" stops at 'x' and fails, while leading white space is
    // allowed.
    if (token == nullptr || value == nullptr || !read_whole_number(token, number))
        return 1;
    *value = number;
    return 0;
}

int config_parse_boolean(void *config, const char *setting, int *value) noexcept
{
    // Both word lists are compared case-insensitively.
    static constexpr const char *true_words[] = {"yes", "y", "on", "true"};
    static constexpr const char *false_words[] = {"no", "n", "off", "false"};
    const char *token = config_value_token(config, setting);
    if (token == nullptr || value == nullptr)
        return 1;
    for (const char *word : true_words) {
        if (strcasecmp(token, word) == 0) {
            *value = 1;
            return 0;
        }
    }
    for (const char *word : false_words) {
        if (strcasecmp(token, word) == 0) {
            *value = 0;
            return 0;
        }
    }
    *value = std::strtol(token, nullptr, 10) != 0 ? 1 : 0;
    return 0;
}

int config_parse_sec(void *config, const char *setting, int *value) noexcept
{
    // Sub-second units are refused: "1500 ms" has a second multiplier of 0. Fractions fail too,
    // because "1.5" ends its number at ".5", which is no unit.
    std::optional<long long> seconds = scaled_value(config, setting, second_unit_value);
    if (!seconds || value == nullptr)
        return 1;
    *value = static_cast<int>(*seconds);
    return 0;
}

int config_parse_msec(void *config, const char *setting, long long *value) noexcept
{
    // "2 min" gives 2 × 60000 = 120000.
    std::optional<long long> milliseconds = scaled_value(config, setting, config_parse_msec_name);
    if (!milliseconds || value == nullptr)
        return 1;
    *value = *milliseconds;
    return 0;
}

int config_parse_size(void *config, const char *setting, long long *value) noexcept
{
    // "4 KiB" gives 4 × 1024 = 4096.
    std::optional<long long> bytes = scaled_value(config, setting, config_parse_size_name);
    if (!bytes || value == nullptr)
        return 1;
    *value = *bytes;
    return 0;
}

int config_parse_ipaddr(void *config, const char *config_name, qx_ipaddr *ipaddr) noexcept
{
    const char *token = config_value_token(config, config_name);
    if (token == nullptr || ipaddr == nullptr)
        return 1;
    if (qxnet_aton(token, ipaddr) != 0)
        return 1;
    // Only the canonical form is accepted: the address must print back as written.
    char printed[INET6_ADDRSTRLEN];
    if (inet_ntop(ipaddr->family, &ipaddr->addr, printed, sizeof printed) == nullptr)
        return 1;
    return std::strcmp(printed, token) == 0 ? 0 : 1;
}

int config_parse_string_hostname(void *config, const char *name, char **value) noexcept
{
    // A NULL config fails here, before the HOSTNAME fallback could be used.
    if (config == nullptr || value == nullptr)
        return 1;
    const char *token = config_value_token(config, name);
    // An empty word names no host, just like a missing one.
    if (token == nullptr || token[0] == '\0' || std::strcmp(token, "$HOSTNAME") == 0)
        return config_get_envhostname(value);
    // A "$IPADDR_" word is replaced by the IPv4 address of the named interface.
    if (std::strncmp(token, "$IPADDR_", sizeof "$IPADDR_" - 1) == 0)
        return interface_address(name, token, value);
    return config_copy_out(token, value);
}

int config_parse_denypagehost(void *config, char **value) noexcept
{
    // Reads the fixed key "deny_page_host", with every hostname rule above applied.
    return config_parse_string_hostname(config, "deny_page_host", value);
}

int config_get_envhostname(char **value) noexcept
{
    const char *hostname = std::getenv("HOSTNAME");
    if (hostname == nullptr || value == nullptr)
        return 1;
    // The environment text is copied, so the caller owns and frees its own string.
    return config_copy_out(hostname, value);
}

int config_parse_failure(void *config, const char *modulename, int *value) noexcept
{
    // Every path returns 0, even when nothing is written.
    if (value == nullptr)
        return 0;
    // With no module name the result is CONFIG_FAILURE_DENYPAGE, while a module without a setting
    // gets CONFIG_FAILURE_OTHER from failure_mode_of.
    if (modulename == nullptr) {
        *value = CONFIG_FAILURE_DENYPAGE;
        return 0;
    }
    *value = failure_mode_of(module_or_shared_token(config, modulename, "_failure", "failure"));
    return 0;
}

int config_parse_thread_stacksize(void *config, const char *modulename, size_t *value) noexcept
{
    if (value == nullptr)
        return 1;
    const char *token = nullptr;
    // With no module name neither key is consulted, and the default applies.
    if (modulename != nullptr)
        token = module_or_shared_token(config, modulename, "_thread_stacksize", "thread_stacksize");
    // Only a whole positive number of bytes is a usable stack size; anything
    // else (a unit word, a negative number, 0) counts as not configured.
    long long size = 0;
    // On this failure *value still receives CONFIG_DEFAULT_THREAD_STACKSIZE, so callers can use it
    // directly. "1M" fails because read_whole_number takes no unit.
    if (token == nullptr || !read_whole_number(token, size) || size <= 0) {
        *value = CONFIG_DEFAULT_THREAD_STACKSIZE;
        return 1;
    }
    *value = static_cast<size_t>(size);
    return 0;
}

int config_parse_cpuinfo(void *config, const char *modulename, qxcpuinfo *cpuinfo) noexcept
{
    // Returns 0 in every case; only the fields whose settings are found are changed.
    if (cpuinfo == nullptr)
        return 0;
    // A NULL prefix is taken as no prefix.
    const char *prefix = modulename != nullptr ? modulename : "";
    // Prefix "web_" gives "web_thread_affinity". If the key cannot be allocated it is NULL, and
    // config_find_item returns nullptr, so the setting counts as absent.
    OwnedText affinity_key = join_key(prefix, "thread_affinity");
    if (const configuration_item *item = config_find_item(config, affinity_key.get()))
        read_affinity(item, cpuinfo);
    // Also runs when the caller set affinity_all before the call, even without any affinity line.
    if (cpuinfo->affinity_all != 0) {
        for (int cpu = 0; cpu < cpu_count; cpu++)
            CPU_SET(static_cast<size_t>(cpu), &cpuinfo->affinity_set);
    }
    OwnedText priority_key = join_key(prefix, "thread_priority");
    int priority = 0;
    // Priority and its flag change only when the value reads as a whole number.
    if (config_parse_int(config, priority_key.get(), &priority) == 0) {
        cpuinfo->priority = priority;
        cpuinfo->priority_set = 1;
    }
    OwnedText scheduler_key = join_key(prefix, "thread_scheduler");
    // A missing or unknown scheduler word leaves the caller's scheduler fields unchanged.
    read_scheduler(config_value_token(config, scheduler_key.get()), cpuinfo);
    return 0;
}

/* ---- Unit words ---- */

const char *config_parse_find_name(const char *name) noexcept
{
    // Returns where a unit starts after an optional '-' and digits, or nullptr for empty text or a
    // bare number. "90s" gives "s", "s" gives "s", and "-" and "-s" give nullptr.
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    const char *position = name;
    if (*position == '-') {
        if (!is_digit(position[1]))
            return nullptr;
        position++;
    }
    while (is_digit(*position))
        position++;
    return *position == '\0' ? nullptr : position;
}

long long config_parse_msec_name(const char *name) noexcept
{
    // 0 for NULL or an unknown word, e.g. "sec" gives 1000.
    return name == nullptr ? 0 : unit_value(duration_units, name);
}

long long config_parse_size_name(const char *name) noexcept
{
    // 0 for NULL or an unknown word, e.g. "mbit" gives 125000.
    return name == nullptr ? 0 : unit_value(size_units, name);
}

/* ---- Dumps ---- */

char *config_dump_cpuinfo(const char *modulename, const qxcpuinfo *cpuinfo) noexcept
{
    if (cpuinfo == nullptr)
        return nullptr;
    // Building the std::string may throw std::bad_alloc, which must not leave these noexcept C
    // entry points. A failed malloc_copy also returns nullptr. The caller frees the result.
    try {
        return malloc_copy(cpuinfo_lines(modulename != nullptr ? modulename : "", cpuinfo));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *config_dump_thread_stacksize(const char *modulename, size_t value) noexcept
{
    if (modulename == nullptr)
        return nullptr;
    // The whole size is written: cutting it to 32 bits would read back as a
    // different size.
    char *text = nullptr;
    // %zu prints the full size_t, and the key matches the "_thread_stacksize" module key that
    // config_parse_thread_stacksize looks up. "web" with 262144 gives "web_thread_stacksize
    // 262144".
    if (asprintf(&text, "%s_thread_stacksize %zu\n", modulename, value) < 0)
        return nullptr;
    return text;
}

char *config_dump_ipaddr(const char *modulename, const qx_ipaddr *ipaddr) noexcept
{
    if (modulename == nullptr || ipaddr == nullptr)
        return nullptr;
    char printed[INET6_ADDRSTRLEN];
    if (inet_ntop(ipaddr->family, &ipaddr->addr, printed, sizeof printed) == nullptr)
        return nullptr;
    char *text = nullptr;
    // Here modulename is the whole key, with no suffix added.
    if (asprintf(&text, "%s %s\n", modulename, printed) < 0)
        return nullptr;
    return text;
}

/* ---- Module forms ---- */

int config_module_parse_line(void *config, const char *module, const char *setting, char **value) noexcept
{
    // Every module form joins with "->", e.g. "web" and "port" give "web->port", unlike the glued
    // "_failure", "_thread_stacksize" and cpuinfo keys.
    return with_module_key(1, config_parse_line, config, module, setting, value);
}

int config_module_parse_token_count(void *config, const char *module, const char *setting, int *value) noexcept
{
    return with_module_key(1, config_parse_token_count, config, module, setting, value);
}

int config_module_parse_tokens(void *config, const char *module, const char *setting, char ***value) noexcept
{
    return with_module_key(1, config_parse_tokens, config, module, setting, value);
}

char **config_module_parse_tokens_index(void *config, const char *module, const char *setting, int *count,
                                        int index) noexcept
{
    // Result is given explicitly, since a bare nullptr would deduce std::nullptr_t instead of the
    // pointer type.
    return with_module_key<char **>(nullptr, config_parse_tokens_index, config, module, setting, count, index);
}

char *config_module_parse_string_index(void *config, const char *module, const char *setting, int index) noexcept
{
    // Returns nullptr without a lookup when the key cannot be built.
    return with_module_key<char *>(nullptr, config_parse_string_index, config, module, setting, index);
}

int config_module_parse_string(void *config, const char *module, const char *setting, char **value) noexcept
{
    return with_module_key(1, config_parse_string, config, module, setting, value);
}

int config_module_parse_string_hostname(void *config, const char *module, const char *setting,
                                        char **value) noexcept
{
    return with_module_key(1, config_parse_string_hostname, config, module, setting, value);
}

int config_module_parse_ipaddr(void *config, const char *module, const char *setting, qx_ipaddr *ipaddr) noexcept
{
    return with_module_key(1, config_parse_ipaddr, config, module, setting, ipaddr);
}

int config_module_parse_int(void *config, const char *module, const char *setting, int *value) noexcept
{
    return with_module_key(1, config_parse_int, config, module, setting, value);
}

int config_module_parse_longlong(void *config, const char *module, const char *setting, long long *value) noexcept
{
    return with_module_key(1, config_parse_longlong, config, module, setting, value);
}

int config_module_parse_boolean(void *config, const char *module, const char *setting, int *value) noexcept
{
    return with_module_key(1, config_parse_boolean, config, module, setting, value);
}

int config_module_parse_sec(void *config, const char *module, const char *setting, int *value) noexcept
{
    return with_module_key(1, config_parse_sec, config, module, setting, value);
}

int config_module_parse_msec(void *config, const char *module, const char *setting, long long *value) noexcept
{
    return with_module_key(1, config_parse_msec, config, module, setting, value);
}

int config_module_parse_size(void *config, const char *module, const char *setting, long long *value) noexcept
{
    // Size words follow config_parse_size_name, e.g. "web" and "cache" with "2 MiB" give 2097152.
    return with_module_key(1, config_parse_size, config, module, setting, value);
}

} // extern "C"
