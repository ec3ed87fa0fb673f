// velmora explode: decomposes URLs and prints their fields and tokens. URLs
// are taken as URLs to check, or with --list as list entries.
#include <unistd.h>

#include <cstdio>

#include "velmora/category.h"
#include "velmora/urllist.h"
#include "velmora_cli/commands.h"
#include "velmora_cli/line_server.h"
#include "velmora_cli/options.h"
#include "velmora_cli/report.h"

namespace velmora_cli {

namespace {

// Names the URL part of a token for the listing; a type outside the five cases prints as unknown.
const char *type_name(UrlPart type)
{
    switch (type) {
    case UP_PROTO: return "scheme";
    case UP_HOST: return "host";
    case UP_PORT: return "port";
    case UP_PATH: return "path";
    case UP_QUERY: return "query";
    default: return "unknown";
    }
}

const char *or_none(const char *text)
{
    return text != nullptr ? text : "(none)";
}

void print_fields(const URLLIST_EXPLODED_URL *rec)
{
    // The scheme pointer is compared with wildcard itself, not its text, to tell that the URL
    // named no scheme.
    std::printf("  scheme:     %s%s\n", rec->scheme, rec->scheme == wildcard ? " (none given)" : "");
    std::printf("  userinfo:   %s\n", or_none(rec->userinfo));
    std::printf("  host:       %.*s\n", rec->host_length, rec->host);
    std::printf("  port:       %d\n", rec->num_port);
    std::printf("  extension:  %s\n", or_none(rec->fileExtension));
    std::printf("  topDomain:  %s\n", or_none(rec->topLevelDomain));
    std::printf("  anchor:     %s\n", or_none(rec->anchor));
    std::printf("  flags:      isIP=%d isPrivateIP=%d isRootURL=%d hostHasBrackets=%d\n", rec->isIP,
                rec->isPrivateIP, rec->isRootURL, rec->hostHasBrackets);
    std::printf("  counts:     domains=%d paths=%d host_url_length=%d\n", rec->domains_num, rec->paths_num,
                rec->host_url_length);
}

void print_tokens(const URLLIST_EXPLODED_URL *rec)
{
    std::printf("  tokens:\n");
    // The token array ends at the first token whose item is null.
    for (const URLLIST_TOKEN *token = rec->tokens; token->item != nullptr; token++) {
        char hash[17];
        urllist_hash2str(&token->hash, hash, sizeof hash);
        std::printf("    %-6s  %s  %s\n", type_name(token->type), hash, token->item);
    }
}

void print_categories(const cat_t *cats)
{
    if (cats->num == 0)
        return;
    std::printf("  categories:");
    for (uint32_t i = 0; i < cats->num; i++)
        std::printf(" %u", cats->catnums[i]);
    std::printf("\n");
}

// 0 when the URL was decomposed, 1 when it was refused.
int explode_one(const char *url, bool list_mode, cat_t *cats)
{
    std::printf("%s (%s mode)\n", url, list_mode ? "list" : "check");
    // cats is reused for every URL, so it is cleared first; otherwise the previous URL's
    // categories would show under this one.
    category_clear(cats);
    // The third argument is 0 in list mode and 1 in check mode, the only difference between the
    // two modes here.
    URLLIST_EXPLODED_URL *rec = urllist_explode(url, cats, list_mode ? 0 : 1, 0);
    if (rec == nullptr) {
        std::printf("  refused\n");
        // A refused URL still shows the categories the library put in cats.
        print_categories(cats);
        return 1;
    }
    print_fields(rec);
    print_tokens(rec);
    print_categories(cats);
    // rec is freed only after its fields and tokens are printed, since they are read from it.
    urllist_free_urllist_exploded_url(rec);
    return 0;
}

// Each line of standard input holds one URL (blank lines are skipped); the
// answers are printed as the lines come.
bool explode_standard_input(bool list_mode, cat_t *cats, int &refused)
{
    return serve_lines(
        STDIN_FILENO, -1,
        [&](char *line, std::string &) {
            if (const char *url = first_field(line); *url != '\0') {
                refused += explode_one(url, list_mode, cats);
                // Flushing after each answer lets a caller on a pipe read it before sending the
                // next line.
                std::fflush(stdout);
            }
        },
        [] {});
}

} // namespace

int run_explode(const std::vector<std::string> &args)
{
    Options options;
    // parse_options gives a status only when the command should end at once; it is returned
    // unchanged.
    if (std::optional<int> status =
            parse_options("explode", "Decomposes URLs (or list entries) into their fields and tokens.", args,
                          Accepted{.list_mode = true}, options))
        return *status;
    cat_t cats;
    if (category_init(&cats) != 0) {
        report_error("out of memory");
        return kExitIo;
    }
    int refused = 0;
    int status = kExitOk;
    if (!options.urls.empty()) {
        for (const std::string &url : options.urls)
            refused += explode_one(url.c_str(), options.list_mode, &cats);
    } else if (!explode_standard_input(options.list_mode, &cats, refused)) {
        report_error("reading standard input failed");
        status = kExitIo;
    }
    category_destroy(&cats);
    // A failed final flush means output was lost, so it turns the status into kExitIo.
    if (std::fflush(stdout) != 0)
        status = kExitIo;
    // An I/O failure outranks refusals: with 3 URLs, 1 of them refused and no I/O error, the
    // status is kExitInvalidUrl.
    if (status == kExitOk && refused > 0)
        status = kExitInvalidUrl;
    return status;
}

} // namespace velmora_cli
