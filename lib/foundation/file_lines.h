// Numbered lines of list, extension and configuration files, as their loaders
// read them. Unlike the plain line readers, these say how long a line really
// is, so a loader can tell a line holding a NUL byte (whose C text ends early)
// from a short one, report it by its number and go on with the next line.
// A UTF-8 byte-order mark at the start of the first line is skipped. A line
// ends at a line feed; a carriage return right before it is dropped; the last
// line counts without a line feed.
// Thread-safety: a FileLine and the reader it comes from belong to one thread.
#ifndef VELMORA_INTERNAL_FILE_LINES_H
#define VELMORA_INTERNAL_FILE_LINES_H

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "velmora/file.h"

namespace velmora {

struct FileLine {
    char *text = nullptr; // NUL-terminated; a NUL byte inside the line ends it early
    size_t length = 0;    // bytes of the line without its line end, NUL bytes included
    long number = 0;      // 1 for the first line read, 0 before

    bool holds_nul() const noexcept { return std::memchr(text, '\0', length) != nullptr; }
};

// The next line of a buffered file, cut in place (valid until the next read).
// false at the end of the file or when the buffer cannot grow.
bool file_buffer_next_line(file_buffer *buffer, FileLine &line) noexcept;

// The next line of a stream as a new malloc text that the caller frees; the
// line itself is left unchanged when the stream has no further line.
bool file_stream_next_line(FILE *f, FileLine &line) noexcept;

// The next line of the in-memory text from *cursor to end, cut in place;
// *cursor moves past it. false when no text is left.
bool text_next_line(char **cursor, const char *end, FileLine &line) noexcept;

} // namespace velmora

#endif
