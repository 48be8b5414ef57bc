// The second-copy guard's name, the same rule on every system.
#include "platform/sdl/instance_guard.h"

#include <cstdio>
#include <cstring>

namespace platform::sdl {
namespace {

bool IsPlainByte(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.';
}

}  // namespace

std::string EscapedGuardName(std::string_view prefix, std::string_view caption,
                             std::size_t max_length) {
    std::string name(prefix);
    for (const char c : caption) {
        // Unsigned, so that a byte above 0x7F formats as two hex digits instead of a sign-extended
        // value.
        const auto byte = static_cast<unsigned char>(c);
        if (IsPlainByte(byte)) {
            name.push_back(c);
        } else {
            // Holds the percent sign, two digits and the terminator: a space becomes %20.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            name += escaped;
        }
    }
    if (name.size() > max_length) {
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (const char c : caption) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        char suffix[18];
        std::snprintf(suffix, sizeof suffix, "#%016llx", static_cast<unsigned long long>(hash));
        // The suffix is 17 characters, so a max_length of 100 keeps the first 83 of the name;
        // max_length must be at least 17 or the subtraction wraps. A # in a caption is escaped as
        // %23, so the caption's own text cannot imitate the suffix.
        name.resize(max_length - std::strlen(suffix));
        name += suffix;
    }
    return name;
}

}  // namespace platform::sdl
