// Block-page templates: parsed once into literal and placeholder pieces, so a
// request costs one pass over the pieces and no parsing.
//
// Thread-safety: see block_page.h.
#include "velmora_cli/block_page.h"

namespace velmora_cli {

namespace {

// The RFC 3986 unreserved set, tested by ASCII ranges, so every byte of 0x80 and above is escaped.
bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte. A space (0x20)
// becomes '%' followed by hex[2] and hex[0], giving %20.
void append_query_escaped(std::string &out, std::string_view value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
}

std::optional<BlockPage> BlockPage::parse(std::string_view pattern, std::string &error)
{
    BlockPage page;
    std::string literal;
    // Makes a piece only when the literal holds text, so adjacent placeholders leave no empty
    // piece between them. The clear after the move makes the string reusable.
    auto flush_literal = [&] {
        if (!literal.empty())
            page.pieces_.push_back(Piece{Field::literal, std::move(literal)});
        literal.clear();
    };
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] != '%') {
            literal += pattern[i];
            continue;
        }
        if (i + 1 == pattern.size()) {
            error = "the block-page address ends in a lone '%' (write %% for a percent sign)";
            return std::nullopt;
        }
        char key = pattern[++i];
        Field field;
        switch (key) {
        // A doubled percent joins the current literal without starting a piece, so "a%%b" parses
        // to the single literal "a%b".
        case '%': literal += '%'; continue;
        case 'u': field = Field::url; break;
        case 'c': field = Field::categories; break;
        case 'e': field = Field::entry; break;
        case 'a': field = Field::client; break;
        case 'i': field = Field::user; break;
        default:
            error = std::string("unknown placeholder %") + key +
                    " in the block-page address (known: %u %c %e %a %i and %% for a percent sign)";
            return std::nullopt;
        }
        flush_literal();
        page.pieces_.push_back(Piece{field, {}});
    }
    // An empty pattern yields a page with no pieces, whose fill returns an empty string.
    flush_literal();
    return page;
}

// Literals are copied as parsed, without escaping. Each placeholder appends its escaped value, or
// nothing when the value is empty. With "/b?u=%u" and the url "a b", the result is "/b?u=a%20b".
std::string BlockPage::fill(const BlockedRequest &request) const
{
    std::string out;
    for (const Piece &piece : pieces_) {
        switch (piece.field) {
        case Field::literal: out += piece.text; break;
        case Field::url: append_query_escaped(out, request.url); break;
        case Field::categories: append_query_escaped(out, request.categories); break;
        case Field::entry: append_query_escaped(out, request.entry); break;
        case Field::client: append_query_escaped(out, request.client); break;
        case Field::user: append_query_escaped(out, request.user); break;
        }
    }
    return out;
}

} // namespace velmora_cli
