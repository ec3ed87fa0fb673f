// Files of three entry lines in the shapes that list, extension and
// configuration files arrive in from other systems: a NUL byte inside a line or
// at its start, a UTF-8 byte-order mark, carriage returns, no line feed after
// the last line. Each loader's test writes its own three lines in each shape
// and checks that every line but the one with the NUL loads and that this one
// alone is reported.
#ifndef VELMORA_TESTS_DAMAGED_FILES_H
#define VELMORA_TESTS_DAMAGED_FILES_H

#include <array>
#include <string>

namespace velmora_test {

enum class NulAt { nowhere, line_start, mid_line };

struct DamagedFile {
    const char *name;
    bool byte_order_mark;
    const char *line_end;
    int nul_line; // 1-based, 0 for none
    NulAt nul_at;
    bool last_line_feed;

    bool loads(int line) const { return line != nul_line; }

    std::string compose(const std::array<std::string, 3> &lines) const
    {
        std::string text = byte_order_mark ? "\xEF\xBB\xBF" : "";
        for (int n = 1; n <= 3; n++) {
            std::string line = lines[static_cast<size_t>(n - 1)];
            if (n == nul_line)
                line.insert(nul_at == NulAt::line_start ? 0 : line.size() / 2, 1, '\0');
            text += line;
            if (n < 3 || last_line_feed)
                text += line_end;
        }
        return text;
    }
};

inline const DamagedFile damaged_files[] = {
    {"plain", false, "\n", 0, NulAt::nowhere, true},
    {"nul_mid_line", false, "\n", 2, NulAt::mid_line, true},
    {"nul_at_line_start", false, "\n", 1, NulAt::line_start, true},
    {"nul_in_last_line_without_line_feed", false, "\r\n", 3, NulAt::mid_line, false},
    {"byte_order_mark", true, "\n", 0, NulAt::nowhere, true},
    {"byte_order_mark_and_crlf", true, "\r\n", 0, NulAt::nowhere, true},
    {"byte_order_mark_then_nul", true, "\n", 1, NulAt::line_start, true},
    {"missing_last_line_feed", false, "\n", 0, NulAt::nowhere, false},
};

} // namespace velmora_test

#endif
