// A bounded appender for the fixed-size text buffers of the setup: every
// text is assembled into a buffer whose capacity the caller states, and what
// does not fit is refused as a whole, never cut and never written past the
// buffer.
#pragma once
#include <cstddef>
#include <cstring>

struct BoundedText {
    char* out;
    size_t capacity;  // bytes, the terminating NUL included
    size_t used;      // never reaches capacity, so the NUL always fits
    bool overflow;
};

inline BoundedText BoundedTextStart(char* out, size_t capacity) {
    BoundedText b = {out, capacity, 0, capacity == 0};
    if (capacity > 0) out[0] = '\0';
    return b;
}

inline void BoundedTextAppendBytes(BoundedText* b, const char* text, size_t length) {
    if (b->overflow) return;
    if (length > b->capacity - 1 - b->used) {
        b->overflow = true;
        return;
    }
    memcpy(b->out + b->used, text, length);
    b->used += length;
    b->out[b->used] = '\0';
}

// A null text appends nothing.
inline void BoundedTextAppend(BoundedText* b, const char* text) {
    if (text != nullptr) BoundedTextAppendBytes(b, text, strlen(text));
}

// True when everything fitted. Otherwise the buffer is left empty, so that a
// refused text can never be mistaken for a cut one.
inline bool BoundedTextFinish(BoundedText* b) {
    if (!b->overflow) return true;
    if (b->capacity > 0) b->out[0] = '\0';
    return false;
}
