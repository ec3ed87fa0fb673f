// Block-page addresses: the template an administrator gives for the page a
// denied request is sent to, filled in per request.
//
// Placeholders: %u the requested URL, %c the names of the matching categories
// (comma-separated), %e the text of the governing list entry, %a the client
// address and %i the user, as the request line gives them; %% a percent
// sign. Every value is percent-escaped for use in a query value (only the
// unreserved characters A-Z a-z 0-9 - . _ ~ stay as they are), so a value can
// never end the query, add a parameter or break out of the address.
//
// Thread-safety: a BlockPage is immutable once made; fill() may run from any
// number of threads.
#ifndef VELMORA_CLI_BLOCK_PAGE_H
#define VELMORA_CLI_BLOCK_PAGE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_cli {

// What one denied request says about itself; empty texts stand for unknown.
struct BlockedRequest {
    std::string_view url{};
    std::string_view categories{};
    std::string_view entry{};
    std::string_view client{};
    std::string_view user{};
};

class BlockPage {
public:
    // The template parsed once; nullopt with the reason in error for an
    // unknown placeholder or a lone '%' at the end.
    static std::optional<BlockPage> parse(std::string_view pattern, std::string &error);

    std::string fill(const BlockedRequest &request) const;

private:
    enum class Field { literal, url, categories, entry, client, user };
    struct Piece {
        Field field;
        std::string text; // the literal text of a literal piece
    };

    std::vector<Piece> pieces_;
};

// Appends value with every character other than the unreserved ones
// percent-escaped (upper-case hex).
void append_query_escaped(std::string &out, std::string_view value);

} // namespace velmora_cli

#endif
