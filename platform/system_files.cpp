/*
 * Reads small text files from the Linux /proc and /sys trees. `read_small_file` loads a whole file
 * and refuses any file over 1 MiB. `read_first_line` trims that file's first line, and
 * `meminfo_value` turns a "Name: value kB" line into bytes. Every failure comes back as an empty
 * optional, and the readers catch exceptions rather than let them escape.
 */
#include "platform/system_files.hpp"

#include <cstdio>

#include "platform/text_fields.hpp"

namespace nembo {

namespace {

// 2^20 bytes, or 1 MiB.
constexpr std::size_t small_file_limit = std::size_t{1} << 20;

}  // namespace

std::optional<std::string> read_small_file(const std::filesystem::path& path) noexcept {
    try {
        std::FILE* file = std::fopen(path.string().c_str(), "r");
        if (file == nullptr) return std::nullopt;
        std::string text;
        char buffer[8192];
        bool failed = false;
        for (;;) {
            // A short read ends the loop, and `ferror` then tells a read error from plain end of
            // file.
            const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
            text.append(buffer, got);
            // A file of exactly 1 MiB passes: after 128 full reads the text equals the limit, and
            // the next read returns 0. One byte more fails.
            if (text.size() > small_file_limit) {
                failed = true;  // no small file: a part of it would be wrong
                break;
            }
            if (got < sizeof buffer) {
                failed = std::ferror(file) != 0;
                break;
            }
        }
        std::fclose(file);
        if (failed) return std::nullopt;
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> read_first_line(const std::filesystem::path& path) noexcept {
    try {
        const std::optional<std::string> text = read_small_file(path);
        if (!text) return std::nullopt;
        // With no newline, `find` gives npos and the whole text counts as the first line.
        return std::string(text_fields::trim(std::string_view(*text).substr(0, text->find('\n'))));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> meminfo_value(std::string_view meminfo, std::string_view name) {
    while (!meminfo.empty()) {
        std::string_view line = text_fields::take_line(meminfo);
        // The name must be followed directly by ':'. This keeps "Hugepagesize" from matching
        // "Hugepages_Total".
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
        line = text_fields::trim(line.substr(name.size() + 1));
        std::uint64_t scale = 1;
        // Example: "MemAvailable:   123 kB" gives 123 × 1024 = 125952 bytes.
        if (line.size() >= 2 && line.substr(line.size() - 2) == "kB") {
            scale = 1024;
            line = text_fields::trim(line.substr(0, line.size() - 2));
        }
        const auto value = text_fields::parse_decimal<std::uint64_t>(line);
        std::uint64_t bytes = 0;
        // The search stops at the first line with the name, so an unparsable or overflowing value
        // there gives nothing even if a later line has the same name.
        if (!value || __builtin_mul_overflow(*value, scale, &bytes)) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

}  // namespace nembo
