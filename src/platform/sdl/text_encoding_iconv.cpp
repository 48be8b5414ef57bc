// Code page 932 -> UTF-8 through iconv. One converter is opened on first use
// and kept for the program's life; the game uses it from one thread only.
#include "platform/sdl/text_encoding.h"

#include <iconv.h>

#include <cerrno>

namespace platform::sdl {
namespace {

// A C library without the name CP932 (musl, as in the browser build) still
// converts its JIS X 0208 part as SHIFT_JIS; only the vendor rows (NEC and
// IBM extensions) are missing there, and the game's texts use none of them.
iconv_t OpenCp932ToUtf8() {
    iconv_t handle = iconv_open("UTF-8", "CP932");
    if (handle == reinterpret_cast<iconv_t>(-1)) handle = iconv_open("UTF-8", "SHIFT_JIS");
    return handle;
}

class Converter {
public:
    Converter() : handle_(OpenCp932ToUtf8()) {}
    ~Converter() {
        if (valid()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return handle_; }

private:
    iconv_t handle_;
};

Converter& SharedConverter() {
    static Converter converter;
    return converter;
}

}  // namespace

bool ConvertCp932(const char* text, std::size_t length, std::string& out) {
    Converter& converter = SharedConverter();
    if (!converter.valid()) return false;

    iconv(converter.handle(), nullptr, nullptr, nullptr, nullptr);
    out.resize(length * 3 + 4);  // a CP932 character never needs more than 3 UTF-8 bytes
    char* in = const_cast<char*>(text);
    std::size_t in_left = length;
    char* dst = out.data();
    std::size_t dst_left = out.size();
    while (in_left > 0) {
        const std::size_t result = iconv(converter.handle(), &in, &in_left, &dst, &dst_left);
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == EILSEQ || errno == EINVAL) {
            // Unconvertible or incomplete byte: mark it and go on with the next one.
            // (dst_left cannot run out: one '?' per input byte fits the estimate.)
            *dst++ = '?';
            --dst_left;
            ++in;
            --in_left;
            iconv(converter.handle(), nullptr, nullptr, nullptr, nullptr);
        } else {
            break;  // E2BIG cannot happen with the size above
        }
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return true;
}

}  // namespace platform::sdl
