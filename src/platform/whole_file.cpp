/*
 * Loads a file in 64 KiB blocks after checking what the path names; any failure leaves the caller
 * an empty buffer and a reason.
 */
#include "platform/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::error_code status;
    if (!std::filesystem::exists(path, status)) {
        error = "no such file";
        return false;
    }
    if (!std::filesystem::is_regular_file(path, status)) {
        error = "not a regular file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    bool ok = true;
    std::uint8_t block[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        if (got == 0) break;
        // Tested before the append, so the buffer never passes the limit: exactly 256 MiB is
        // accepted, one byte more is refused.
        if (bytes.size() + got > kMaxWholeFileBytes) {
            error = "too large (over " + std::to_string(kMaxWholeFileBytes >> 20) + " MiB)";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    // fread gives 0 both at the end and on an error; ferror tells them apart. An empty file
    // succeeds with no bytes.
    if (ok && std::ferror(file) != 0) {
        error = "cannot be read";
        ok = false;
    }
    std::fclose(file);
    if (!ok) bytes.clear();
    return ok;
}

}  // namespace platform
