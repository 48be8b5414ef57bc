// ToCp932 through Windows: UTF-8 to UTF-16, then UTF-16 to code page 932.
#include "to_cp932.h"

#include <gtest/gtest.h>
#include <windows.h>

// Converts in two system calls into buffers sized for the worst case, and checks each with EXPECT,
// so a failure marks the test but still returns a string, empty if nothing came out.
std::string ToCp932(const std::string& utf8) {
    const int in_size = static_cast<int>(utf8.size());
    // UTF-16 never needs more units than UTF-8 has bytes.
    std::wstring wide(utf8.size(), L'\0');
    const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size,
                                              wide.data(), static_cast<int>(wide.size()));
    EXPECT_GT(wide_size, 0) << "not UTF-8: " << utf8;
    // Code page 932 takes at most two bytes per UTF-16 unit.
    std::string out(utf8.size() * 2, '\0');
    BOOL lossy = FALSE;
    const int out_size = WideCharToMultiByte(932, 0, wide.data(), wide_size, out.data(),
                                             static_cast<int>(out.size()), nullptr, &lossy);
    EXPECT_GT(out_size, 0);
    EXPECT_FALSE(lossy) << "not all of it is in code page 932: " << utf8;
    out.resize(static_cast<std::size_t>(out_size > 0 ? out_size : 0));
    return out;
}
