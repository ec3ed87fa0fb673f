// The text of Squid's helper protocols: request lines and the quoting of
// answer values.
//
// A request line is "[channel-ID ]URL[ client[/fqdn] [user] ...]": the
// channel ID is present when Squid runs the helper with concurrency above 0
// and is recognised as a first field made of digits (a URL is never made of
// digits alone); the fields after the URL are those of the URL rewrite
// protocol (an external ACL gives them with the format "%URI %SRC %LOGIN").
// "-" stands for an unknown field.
//
// Thread-safety: plain functions on the caller's buffers.
#ifndef VELMORA_CLI_SQUID_PROTOCOL_H
#define VELMORA_CLI_SQUID_PROTOCOL_H

#include <string>

namespace velmora_cli {

struct Request {
    const char *channel = nullptr; // NULL without concurrency
    const char *url = "";
    const char *client = "";       // the client address, without "/fqdn"
    const char *user = "";
    bool blank = false;            // nothing at all on the line
};

// Cuts line into its fields (in place).
Request parse_request(char *line);

// Squid hands CONNECT requests over as "host:port", without a scheme; they
// are classified as https URLs of that authority. Other URLs are returned
// as they are.
const char *classifiable_url(const char *url, std::string &scratch);

// Appends value in double quotes, with '"' and '\' escaped by a backslash,
// as Squid reads the value of a key=value pair.
void append_quoted(std::string &out, const std::string &value);

} // namespace velmora_cli

#endif
