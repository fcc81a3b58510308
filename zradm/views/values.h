// The building blocks of the listing values: a size, a reference to a disk
// or array by its number, and an item asked for by number. Rows hold copies
// of the snapshot's texts, so they outlive the snapshot they were built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A count of 512-byte sectors and its text in decimal units ("2.0TB").
struct SizeValue {
    uint64_t Sectors = 0;
    char Text[16] = {};
};

SizeValue size_value(uint64_t sectors);

// A disk or array named by its number (DeviceRoute); Found is false when the
// snapshot has no such device for the ID that names it.
struct DeviceNumber {
    bool Found = false;
    int Number = 0;
};

// An item asked for by its number: its row when the snapshot has it, else
// only the number, which the listing reports as not there.
template <typename Row>
struct Selected {
    int Number = 0;
    bool Found = false;
    Row Value{};
};

// The rows of the items asked for, in the order asked. Present is false
// when the snapshot has none of the kind at all.
template <typename Row>
struct Listing {
    bool Present = true;
    std::vector<Selected<Row>> Items;
};

// Copies a text of at most length bytes (less when it ends earlier) into a
// row field of size bytes, each control character shown as "?": a driver's
// text that moved the terminal's cursor or began a new line would forge rows
// in the fixed-width listings that scripts parse.
void copy_shown(char* out, size_t size, const char* text, size_t length);

// Copies a snapshot text field into a row field at least as large, reading
// no further than the field.
template <size_t N, size_t M>
void copy_field(char (&out)[N], const char (&field)[M])
{
    static_assert(N >= M, "a row field holds the whole snapshot field");
    copy_shown(out, N, field, M);
}
