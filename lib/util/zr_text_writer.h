// Appends text to a caller's buffer of fixed size. Nothing is ever written
// past the buffer: an append that does not fit marks the writer as
// overflowed and changes nothing, and a caller can roll back to a mark so an
// object that did not fit is left out whole. One byte always stays free so
// finish() can terminate the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ZR_TextWriter {
public:
    ZR_TextWriter(char* out, size_t size);

    size_t length() const { return length_; }
    size_t room() const { return limit_ > length_ ? limit_ - length_ : 0; }
    bool overflowed() const { return overflowed_; }

    // Keeps the last `tail` bytes of the buffer back for a closing text.
    void reserve_tail(size_t tail);
    void release_tail();

    size_t mark() const { return length_; }
    void rollback(size_t mark);

    void text(const char* s) { text(s, std::strlen(s)); }
    void text(const char* s, size_t n)
    {
        if (!fits(n))
            return;
        std::memcpy(out_ + length_, s, n);
        length_ += n;
    }
    void character(char c)
    {
        if (fits(1))
            out_[length_++] = c;
    }
    void decimal(int64_t value);
    void unsigned_decimal(uint64_t value);
    // "0x" and value in lower-case hex, zero-padded to digits.
    void hex(uint64_t value, int digits)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        int needed = value ? (64 - __builtin_clzll(value) + 3) / 4 : 1;
        int n = needed > digits ? needed : digits;
        if (!fits(2 + static_cast<size_t>(n)))
            return;
        char* o = out_ + length_;
        o[0] = '0';
        o[1] = 'x';
        for (int i = n + 1; i >= 2; --i) {
            o[i] = kHex[value & 0xF];
            value >>= 4;
        }
        length_ += 2 + static_cast<size_t>(n);
    }
    // A text whose length the compiler knows.
    template <size_t N>
    void literal(const char (&s)[N])
    {
        text(s, N - 1);
    }
    // "%3.4f".
    void percent(float value);
    // Writes at a fixed position already written (for the length line).
    void patch(size_t at, const char* s, size_t n);
    // Terminates the text; call when done writing.
    void finish();

private:
    // One byte of the room always stays free for the terminator.
    bool fits(size_t n)
    {
        if (overflowed_ || length_ >= limit_ || n > limit_ - length_ - 1) {
            overflowed_ = true;
            return false;
        }
        return true;
    }
    void terminate();

    char* out_;
    size_t size_;
    size_t limit_;
    size_t length_ = 0;
    bool overflowed_ = false;
};
