// The configuration packet: a 512-byte header followed by tagged records.
// Every request to the driver and every reply is one.
#pragma once

#include <cstddef>
#include <cstdint>

// Header fields (byte offsets).
constexpr size_t ZR_PKT_FUNCTION = 0;
constexpr size_t ZR_PKT_CHANNEL_ID = 4;
constexpr size_t ZR_PKT_GENERATION_LOW = 8;
constexpr size_t ZR_PKT_GENERATION_HIGH = 12;
constexpr size_t ZR_PKT_PARAMETER = 16;
constexpr size_t ZR_PKT_REVISION_MAJOR = 24;
constexpr size_t ZR_PKT_REVISION_MINOR = 28;
constexpr size_t ZR_PKT_SUB_FUNCTION = 32;
constexpr size_t ZR_PKT_ARGUMENT0 = 36;
constexpr size_t ZR_PKT_ARGUMENT1 = 40;
constexpr size_t ZR_PKT_TARGET_DEVICE_ROUTE = 44;
constexpr size_t ZR_PKT_TARGET_CORE_ROUTE = 46;
constexpr size_t ZR_PKT_REPLY_GENERATION_LOW = 52;
constexpr size_t ZR_PKT_REPLY_GENERATION_HIGH = 56;
constexpr size_t ZR_PKT_VALUE_WORD = 56;  // the same word carries a command's value
constexpr size_t ZR_PKT_RECORDS = 512;

// Record lengths of the fixed-size records.
constexpr uint32_t ZR_CONTROLLER_RECORD_SIZE = 136;
constexpr uint32_t ZR_PHYSICAL_RECORD_SIZE = 256;
constexpr uint32_t ZR_PHYSICAL_RECORD_SHORT_SIZE = 128;
constexpr uint32_t ZR_SEP_RECORD_SIZE = 64;
constexpr uint32_t ZR_LOGICAL_HEADER_SIZE = 512;
constexpr uint32_t ZR_ELEMENT_ENTRY_SIZE = 64;
constexpr uint32_t ZR_DEVICE_REF_SIZE = 16;

// The largest element table the snapshot can show; larger tables in a reply
// are malformed.
constexpr uint32_t ZR_MAX_ELEMENTS = 32;

// Buffer sizes of the core's transfers: each is a tracked block one page
// larger than the transfer, used from its first page boundary.
constexpr uint32_t ZR_CHANNEL_BLOCK_SIZE = 5120;
constexpr uint32_t ZR_CONFIG_BLOCK_SIZE = 0x11000;
constexpr uint32_t ZR_STATUS_BLOCK_SIZE = 0x3000;
constexpr uint32_t ZR_COMMAND_SIZE = 1024;
constexpr uint32_t ZR_COMMAND_BLOCK_SIZE = 5120;
