/*
 * Out-of-line members of ZR_TextWriter: construction, tail reservation, rollback and termination,
 * decimal and percent formatting, and patching. Numbers are built right-aligned in a stack buffer
 * by format_decimal and then appended through text(), so they share its all-or-nothing fit check.
 */
#include "util/zr_text_writer.h"

ZR_TextWriter::ZR_TextWriter(char* out, size_t size)
    : out_(out),
      size_(out ? size : 0),
      limit_(size_)
{
    terminate();
}

void ZR_TextWriter::reserve_tail(size_t tail)
{
    limit_ = size_ > tail ? size_ - tail : 0;
}

void ZR_TextWriter::release_tail()
{
    limit_ = size_;
}

void ZR_TextWriter::rollback(size_t mark)
{
    if (mark <= length_) {
        length_ = mark;
        terminate();
    }
    // Clears the overflow even when mark is past the current length, so appends can resume.
    overflowed_ = false;
}

void ZR_TextWriter::terminate()
{
    if (length_ < size_)
        out_[length_] = '\0';
}

void ZR_TextWriter::finish()
{
    terminate();
}

namespace {

// Writes the digits of value right-aligned in buffer; returns where they start.
size_t format_decimal(uint64_t value, char* buffer, size_t size)
{
    size_t n = size;
    do {
        buffer[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return n;
}

}  // namespace

void ZR_TextWriter::unsigned_decimal(uint64_t value)
{
    char digits[24];
    size_t start = format_decimal(value, digits, sizeof digits);
    text(digits + start, sizeof digits - start);
}

void ZR_TextWriter::decimal(int64_t value)
{
    char digits[24];
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    size_t start = format_decimal(magnitude, digits, sizeof digits);
    if (value < 0)
        digits[--start] = '-';
    text(digits + start, sizeof digits - start);
}

// Formatted by hand rather than with printf so that a process locale with a
// decimal comma can never change the text.
void ZR_TextWriter::percent(float value)
{
    double scaled = static_cast<double>(value) * 10000.0;
    // Negatives and NaN fail the first test. Example: 12.5 scales to 125000 units, giving "12" and
    // fraction 5000, so "12.5000".
    if (!(scaled >= 0.0) || scaled > 9.0e15) {
        text("0.0000");
        return;
    }
    auto units = static_cast<uint64_t>(scaled + 0.5);
    char digits[32];
    size_t start = format_decimal(units / 10000, digits, sizeof digits - 5);
    uint64_t fraction = units % 10000;
    digits[sizeof digits - 5] = '.';
    for (size_t i = sizeof digits - 1; i > sizeof digits - 5; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    text(digits + start, sizeof digits - start);
}

void ZR_TextWriter::patch(size_t at, const char* s, size_t n)
{
    // Written so that at + n cannot overflow; only text already written is overwritten.
    if (at <= length_ && n <= length_ - at)
        std::memcpy(out_ + at, s, n);
}
