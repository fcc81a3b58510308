#include "zradm/views/values.h"

#include "zradm/listing_text.h"

SizeValue size_value(uint64_t sectors)
{
    SizeValue size;
    size.Sectors = sectors;
    zradm_size_text(static_cast<int64_t>(sectors), size.Text, sizeof size.Text);
    return size;
}
