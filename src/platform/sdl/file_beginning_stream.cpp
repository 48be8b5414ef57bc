/*
 * Serves a byte vector to SDL through stream callbacks, reporting its full size while withholding
 * the middle from reads. OpenFileBeginning hangs a Beginning on the stream; the size, seek and
 * read callbacks reach it through Of, and seek and read share its position. Reading on from the
 * head stops at the gap, and only a seek into the tail gets data again.
 */
#include "platform/sdl/file_beginning_stream.h"

#include <algorithm>
#include <cstddef>

namespace platform::sdl {
namespace {

struct Beginning {
    const std::vector<Uint8>* bytes = nullptr;
    Sint64 head = 0;
    Sint64 tail = 0;
    Sint64 position = 0;
};

Beginning& Of(SDL_RWops* stream) {
    return *static_cast<Beginning*>(stream->hidden.unknown.data1);
}

Sint64 BeginningSize(SDL_RWops* stream) {
    return static_cast<Sint64>(Of(stream).bytes->size());
}

Sint64 BeginningSeek(SDL_RWops* stream, Sint64 offset, int whence) {
    Beginning& beginning = Of(stream);
    const Sint64 size = static_cast<Sint64>(beginning.bytes->size());
    const Sint64 base = whence == RW_SEEK_SET   ? 0
                        : whence == RW_SEEK_CUR ? beginning.position
                                                : size;
    // Comparing before adding keeps a huge offset from overflowing the sum. A refused seek leaves
    // the position alone; one into the gap succeeds.
    if (offset < -base || offset > size - base) return SDL_SetError("seek out of the file");
    beginning.position = base + offset;
    return beginning.position;
}

std::size_t BeginningRead(SDL_RWops* stream, void* into, std::size_t size, std::size_t count) {
    Beginning& beginning = Of(stream);
    const auto file_size = static_cast<Sint64>(beginning.bytes->size());
    // With head 100 and tail 20, a 1000-byte file has its tail at 980; for 110 bytes, 90 is raised
    // to 100, so the ranges don't overlap.
    const Sint64 tail = std::max<Sint64>(beginning.head, file_size - beginning.tail);
    const Sint64 position = beginning.position;
    // Readable: the head, and the tail.
    const Sint64 end = position < beginning.head ? beginning.head
                       : position >= tail        ? file_size
                                                 : position;
    if (size == 0) return 0;
    // Counts whole objects only: 10 readable bytes at size 4 give 2, leaving 2 bytes unread.
    const auto whole = static_cast<std::size_t>(std::max<Sint64>(0, end - position)) / size;
    const std::size_t got = std::min(count, whole);
    std::copy_n(beginning.bytes->data() + position, got * size, static_cast<Uint8*>(into));
    beginning.position += static_cast<Sint64>(got * size);
    return got;
}

std::size_t ReadOnlyWrite(SDL_RWops*, const void*, std::size_t, std::size_t) {
    return 0;
}

int CloseBeginning(SDL_RWops* stream) {
    // Goes before SDL_FreeRW, because the pointer to it is stored in the stream.
    delete &Of(stream);
    SDL_FreeRW(stream);
    return 0;
}

}  // namespace

SDL_RWops* OpenFileBeginning(const std::vector<Uint8>& bytes, Sint64 head, Sint64 tail) {
    SDL_RWops* stream = SDL_AllocRW();
    if (stream == nullptr) return nullptr;
    stream->type = SDL_RWOPS_UNKNOWN;
    stream->size = BeginningSize;
    stream->seek = BeginningSeek;
    stream->read = BeginningRead;
    stream->write = ReadOnlyWrite;
    stream->close = CloseBeginning;
    stream->hidden.unknown.data1 = new Beginning{&bytes, head, tail, 0};
    return stream;
}

}  // namespace platform::sdl
