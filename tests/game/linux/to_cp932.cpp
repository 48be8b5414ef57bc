// ToCp932 through the C library's iconv.
#include "to_cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>

// Converts the whole string in one iconv call, then trims the unused tail.
std::string ToCp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8;
    // Room for the worst case: a CP932 character takes at most two bytes, a UTF-8 one at least
    // one.
    std::string out(in.size() * 2, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t src_left = in.size();
    std::size_t dst_left = out.size();
    EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), static_cast<std::size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}
