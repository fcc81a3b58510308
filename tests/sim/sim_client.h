// A minimal client of the simulated driver for its own tests. It reads the
// wire format with offsets written down here, independently of sim/src.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/zr_winio.h"
#include "protocol/zr_wire.h"
#include "zrsim/os.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;

// Reads n bytes from off as a little-endian number, with byte i shifted left by 8*i. For example,
// bytes 0x34, 0x12 with n = 2 give 0x1234. Because it uses b.at, a range past the end of the
// buffer throws std::out_of_range instead of reading beyond it.
inline uint64_t le(const Bytes& b, size_t off, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint64_t{b.at(off + i)} << (8 * i);
    return v;
}
inline uint16_t u16(const Bytes& b, size_t off)
{
    return static_cast<uint16_t>(le(b, off, 2));
}
inline uint32_t u32(const Bytes& b, size_t off)
{
    return static_cast<uint32_t>(le(b, off, 4));
}
inline uint64_t u64(const Bytes& b, size_t off)
{
    return le(b, off, 8);
}
// Writes v low byte first, the reverse of u32, so u32(b, off) reads back v. Because it uses at, an
// offset that runs past the buffer throws.
inline void put32(Bytes& b, size_t off, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline void put16(Bytes& b, size_t off, uint16_t v)
{
    b.at(off) = static_cast<uint8_t>(v);
    b.at(off + 1) = static_cast<uint8_t>(v >> 8);
}
// A fixed-width text field up to its first NUL.
inline std::string text(const Bytes& b, size_t off, size_t width)
{
    // Copies exactly width bytes and cuts them at the first NUL. When there is no NUL, find
    // returns npos and substr keeps all width bytes.
    std::string s(reinterpret_cast<const char*>(b.data() + off), width);
    return s.substr(0, s.find('\0'));
}

// Packet header.
constexpr size_t kFunction = 0;
constexpr size_t kChannelId = 4;
constexpr size_t kGeneration = 8;
// Offsets 16 to 31 are never written or read by this client.
constexpr size_t kSubFunction = 32;
constexpr size_t kArgument0 = 36;
constexpr size_t kArgument1 = 40;
constexpr size_t kTargetDevice = 44;
constexpr size_t kTargetCore = 46;
constexpr size_t kReplyGenLow = 52;
// kReplyGenHigh and kValue share offset 56. A reply carries the generation's high half there,
// while a manage request carries its value there.
constexpr size_t kReplyGenHigh = 56;
constexpr size_t kValue = 56;
constexpr size_t kData = 60;
// Start of the first configuration record in a reply; walk begins here.
constexpr size_t kRecords = 512;

inline uint64_t reply_generation(const Bytes& reply)
{
    // Joins the low word at 52 and the high word at 56. For example, low 5 and high 1 give
    // 0x100000005.
    return u32(reply, kReplyGenLow) | uint64_t{u32(reply, kReplyGenHigh)} << 32;
}

// One record of a configuration reply.
struct Record {
    uint32_t tag;
    // Byte position of the record's tag within the whole reply, not within the record area.
    size_t offset;
    size_t length;
};

// Walks the records from byte 512 to the end tag; disks are 256 or 128 bytes.
inline std::vector<Record> walk(const Bytes& reply, bool short_disks)
{
    std::vector<Record> records;
    size_t pos = kRecords;
    for (;;) {
        // Records lie back to back. A controller at 512 is 136 bytes long, so the next tag is read
        // at 648. A reply that ends without an unknown tag makes u32 throw.
        const uint32_t tag = u32(reply, pos);
        size_t length = 0;
        switch (tag) {
        case ZR_TAG_CONTROLLER: length = 136; break;
        case ZR_TAG_PHYSICAL_DEVICE: length = short_disks ? 128 : 256; break;
        case ZR_TAG_SEP: length = 64; break;
        // Only logical-device records carry their own length, read 144 bytes into the record.
        case ZR_TAG_LOGICAL_DEVICE: length = u32(reply, pos + 144); break;
        // Any tag not listed, including the end tag, ends the walk.
        default: return records;
        }
        // A zero length would leave pos where it is and loop forever on the same record.
        if (length == 0)
            return records;
        records.push_back({tag, pos, length});
        pos += length;
    }
}

// Keeps the records in reply order.
inline std::vector<Record> of_tag(const std::vector<Record>& all, uint32_t tag)
{
    std::vector<Record> out;
    for (const Record& r : all) {
        if (r.tag == tag)
            out.push_back(r);
    }
    return out;
}

// Holds one open device for its lifetime and closes it in the destructor. Copying is deleted,
// since two copies would both close the same handle.
class Device {
public:
    explicit Device(const std::string& name)
    {
        handle_ = zrsim::os::open_device(name.c_str(), &open_error_);
    }
    ~Device() { zrsim::os::close_device(handle_); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // A failed open leaves handle_ null and the reason in open_error_.
    bool ok() const { return handle_ != nullptr; }
    uint32_t open_error() const { return open_error_; }
    zrsim::os::Handle* handle() const { return handle_; }

    // Returns the completion code (or the start error when it did not start).
    uint32_t transfer(bool write, Bytes& buffer, uint64_t offset)
    {
        uint32_t completion = 0;
        const uint32_t start =
            zrsim::os::transfer(handle_, write, buffer.data(), offset,
                                static_cast<uint32_t>(buffer.size()), &completion);
        // A nonzero start error hides the completion code, so callers see one status either way.
        return start != 0 ? start : completion;
    }

private:
    zrsim::os::Handle* handle_ = nullptr;
    uint32_t open_error_ = 0;
};

// The configuration device as the library uses it.
class ConfigClient : public Device {
public:
    ConfigClient() : Device("\\\\.\\ZRConfig0") {}

    uint32_t take_channel()
    {
        // The 0xEE fill leaves any byte the driver does not write recognizable.
        Bytes mailbox(ZR_CHANNEL_READ_LENGTH, 0xEE);
        // On failure channel_ keeps its earlier value, and the caller gets 0.
        if (transfer(false, mailbox, 0) != 0)
            return 0;
        channel_ = u32(mailbox, 0);
        return channel_;
    }
    uint32_t channel() const { return channel_; }

    struct ReadResult {
        uint32_t write_completion = 0;
        uint32_t read_completion = 0;
        Bytes reply;
    };
    ReadResult read(uint32_t sub_function, uint32_t argument0 = 0,
                    size_t reply_size = ZR_CONFIG_REPLY_SIZE)
    {
        Bytes request(ZR_READ_REQUEST_SIZE, 0);
        put32(request, kFunction, ZR_FN_READ);
        put32(request, kChannelId, channel_);
        put32(request, kSubFunction, sub_function);
        put32(request, kArgument0, argument0);
        ReadResult r;
        // Each channel owns a mailbox at channel_ * ZR_MAILBOX_UNIT. The request is written there
        // and the reply is read from the same offset, in that order. The read runs even when the
        // write failed, and both codes are kept.
        r.write_completion = transfer(true, request, uint64_t{channel_} * ZR_MAILBOX_UNIT);
        r.reply.assign(reply_size, 0);
        r.read_completion = transfer(false, r.reply, uint64_t{channel_} * ZR_MAILBOX_UNIT);
        return r;
    }
    // Sends argument0 = 1 when previous is set, and 0 otherwise.
    Bytes config(bool previous = false) { return read(ZR_CFG_READ_CONFIG, previous ? 1 : 0).reply; }
    uint32_t status_query() { return u32(read(ZR_CFG_READ_STATUS).reply, kFunction); }

    // Takes the packet by value, so stamping the channel id at offset 4 leaves the caller's bytes
    // unchanged.
    uint32_t write(Bytes packet)
    {
        put32(packet, kChannelId, channel_);
        return transfer(true, packet, uint64_t{channel_} * ZR_MAILBOX_UNIT);
    }

private:
    uint32_t channel_ = 0;
};

// A 1024-byte manage-array command.
inline Bytes manage_packet(uint32_t sub_function, uint64_t array_id, uint16_t array_route,
                           uint32_t value, uint64_t generation)
{
    Bytes p(1024, 0);
    put32(p, kFunction, ZR_FN_MANAGE_ARRAY);
    // The 64-bit generation goes into two 32-bit words at 8 and 12, low word first. array_id is
    // split the same way across 36 and 40.
    put32(p, kGeneration, static_cast<uint32_t>(generation));
    put32(p, kGeneration + 4, static_cast<uint32_t>(generation >> 32));
    put32(p, kSubFunction, sub_function);
    put32(p, kArgument0, static_cast<uint32_t>(array_id));
    put32(p, kArgument1, static_cast<uint32_t>(array_id >> 32));
    put16(p, kTargetDevice, array_route);
    put32(p, kValue, value);
    return p;
}

inline Bytes command_packet(uint32_t function, uint32_t sub_function, uint64_t generation)
{
    Bytes p(1024, 0);
    put32(p, kFunction, function);
    put32(p, kGeneration, static_cast<uint32_t>(generation));
    put32(p, kGeneration + 4, static_cast<uint32_t>(generation >> 32));
    put32(p, kSubFunction, sub_function);
    return p;
}

}  // namespace simtest
