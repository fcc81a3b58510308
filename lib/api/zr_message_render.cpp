/*
 * Renders a driver event as one UTF-16 line. Number 1 prints a cached trace string. Numbers 2 to 9
 * use the library's trace templates, indented by the trace nesting level. Numbers from 1000 up use
 * a table row in the event's language. Any other number is rendered as message 1011 about it, or
 * as a fixed English line when the table has no such row. Templates are copied one code unit at a
 * time, and each "%N!conv!" insert is checked by ZR_ReadInsert and formatted on its own by
 * ZR_FormatInsert; "s" inserts take their text from ZR_TraceString. All output passes through
 * TextSink, which cuts at ZR_MESSAGE_TEXT_MAX and writes the terminator when it goes out of scope.
 */
#include "api/zr_message_render.h"

#include <cstdio>

#include "api/zr_message_insert.h"
#include "api/zr_trace_state.h"

namespace {

// Records with no nesting (the suspend and restart banners) are indented by this fixed number of
// spaces, whatever the current nesting level is.
constexpr size_t kTraceIndentRoom = 40;
// Event number 1 has no template: its first parameter selects a cached trace string, which is
// printed as it is.
constexpr uint32_t kTraceSingleString = 1;

// How a trace record moves the nesting level: before its text is chosen,
// and whether it leaves a routine after.
enum class Nesting { None, Unchanged, Enter, Leave };

struct TraceRecord {
    uint32_t number;
    Nesting nesting;
    const char16_t* text;  // after the indentation room
};

// The library's own templates, in the same insert syntax as the table's.
constexpr TraceRecord kTraceRecords[] = {
    {2, Nesting::Enter,
     u"TRACE: Entering Routine, NestID: 0x%1!08X!, Routine: %2!s! File: %3!s!, Line: %4!d!"},
    {3, Nesting::Unchanged,
     u"TRACE: ...IOC=%1!08X!, Route=%2!d!, DevInt=%3!X!, SectStrt=%4!X!.%5!08X!, SCnt=%6!X!, "
     u"Flg=%7!X!, State=%8!X!"},
    {4, Nesting::Unchanged,
     u"TRACE: ...IOC: RetSts=%1!X! AdrElm=%2!X!, AdrLst=%3!X!, AdrOff=%4!X!, "
     u"PhysAddr=%5!x!.%6!08X!, AddrSize=%7!X!"},
    {5, Nesting::Unchanged, u"TRACE: [Line: %1!d!] %2!s!"},
    {6, Nesting::Leave, u"TRACE: Exiting Routine [Line: %1!d!], %2!s!"},
    {7, Nesting::Leave, u"TRACE: Exiting Routine (no other info available)"},
    {8, Nesting::None, u"*********** TRACE SUSPENDED ************"},
    {9, Nesting::None, u"*********** TRACE RESTARTED AFTER BEING SUSPENDED ************"},
};

constexpr const char* kKindCodes[] = {"??", "VL", "IN", "WA", "CR", "LG"};

// Appends to a rendered text, cutting at ZR_MESSAGE_TEXT_MAX.
class TextSink {
public:
    // Each sink starts an empty text. The destructor writes the terminator at Length, which never
    // exceeds ZR_MESSAGE_TEXT_MAX, so it always lands in the extra slot of Text.
    explicit TextSink(ZR_RenderedMessage& out) : out_(out) { out_.Length = 0; }
    ~TextSink() { out_.Text[out_.Length] = u'\0'; }

    void put(char16_t c)
    {
        // Code units past the limit are dropped without notice, so a long expansion is cut short
        // instead of overrunning Text.
        if (out_.Length < ZR_MESSAGE_TEXT_MAX)
            out_.Text[out_.Length++] = c;
    }
    void put(const char16_t* text)
    {
        while (*text)
            put(*text++);
    }
    void put_ascii(const char* text)
    {
        // Each byte is cast through unsigned char, so bytes 0x80 to 0xFF become U+0080 to U+00FF
        // instead of being sign-extended.
        while (*text)
            put(static_cast<char16_t>(static_cast<unsigned char>(*text++)));
    }
    void repeat(char16_t c, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            put(c);
    }

private:
    ZR_RenderedMessage& out_;
};

void expand(const char16_t* text, const uint32_t (&parameters)[ZR_MESSAGE_PARAMETERS],
            TextSink& sink)
{
    // A null template is shown as the defect marker instead of being read.
    if (!text) {
        sink.put(ZR_INSERT_DEFECT);
        return;
    }
    size_t length = 0;
    while (text[length])
        ++length;
    size_t at = 0;
    while (at < length) {
        if (text[at] != u'%') {
            sink.put(text[at++]);
            continue;
        }
        ZR_Insert insert;
        bool valid = false;
        // The span returned is at least 1 here, so the loop always advances. For example, "%1!d!"
        // spans 5 units, while "%9!d!" spans 1 (parameter out of range): the marker is shown and
        // "9!d!" is then copied as literal text.
        at += ZR_ReadInsert(text + at, length - at, insert, &valid);
        if (!valid) {
            sink.put(ZR_INSERT_DEFECT);
            continue;
        }
        // After a valid read, Parameter is between 1 and 8, so the index stays between 0 and 7.
        const uint32_t value = parameters[insert.Parameter - 1];
        // Only "s" inserts look up the trace string cache; number inserts pass a null string.
        const char* string = insert.Conversion == 's' ? ZR_TraceString(value) : nullptr;
        char formatted[ZR_MESSAGE_TEXT_MAX + 1];
        ZR_FormatInsert(insert, value, string, formatted, sizeof formatted);
        sink.put_ascii(formatted);
    }
}

const TraceRecord* find_trace_record(uint32_t number)
{
    for (const TraceRecord& record : kTraceRecords)
        if (record.number == number)
            return &record;
    return nullptr;
}

void render_trace(const TraceRecord& record, const ZR_MessageEvent& event, TextSink& sink)
{
    if (record.nesting == Nesting::None) {
        sink.repeat(u' ', kTraceIndentRoom);
        expand(record.text, event.Parameters, sink);
        return;
    }
    // Enter records pass 1 and all other nesting records pass 0, and the level returned is used
    // directly as the number of indent spaces.
    const int32_t level = ZR_TraceStepLevel(record.nesting == Nesting::Enter ? 1 : 0);
    sink.repeat(u' ', static_cast<size_t>(level));
    expand(record.text, event.Parameters, sink);
    // ZR_TraceLeave runs only after the line is expanded, so the exit line is indented with the
    // level taken before leaving.
    if (record.nesting == Nesting::Leave)
        ZR_TraceLeave();
}

// An unknown number, in the table's range or among the trace records,
// shows as message 1011 about it; without that row, as a fixed English line.
void render_unknown(const ZR_MessageRows& table, const ZR_MessageEvent& event, uint32_t language,
                    ZR_RenderedMessage& out)
{
    const uint32_t* p = event.Parameters;
    // The unknown number becomes %1 and the event's first four parameters become %2 to %5,
    // matching the inserts of row 1011; the other three slots are zero.
    const uint32_t parameters[ZR_MESSAGE_PARAMETERS] = {event.Number, p[0], p[1], p[2], p[3]};
    // Critical is the kind used by the fixed line; a 1011 row replaces it with its own kind.
    out.Kind = ZR_MSG_KIND_CRITICAL;
    TextSink sink(out);
    if (const ZR_MessageRow* row = ZR_FindMessageRow(table, ZR_MSG_UNKNOWN_NUMBER)) {
        out.Kind = row->Kind;
        expand(row->Text[language], parameters, sink);
        return;
    }
    // The fallback uses a fixed format string, never template text, and its trailing newline
    // becomes part of the rendered text.
    char text[ZR_MESSAGE_TEXT_MAX + 1];
    std::snprintf(text, sizeof text,
                  "CANNOT TRANSLATE, msg_id=%u (0x%x), p1=0x%x, p2=0x%x, p3=0x%x, p4=0x%x\n",
                  event.Number, event.Number, p[0], p[1], p[2], p[3]);
    sink.put_ascii(text);
}

}  // namespace

ZR_MessageRows ZR_LibraryMessageRows()
{
    return {ZR_MessageTable, ZR_MessageTableSize};
}

const ZR_MessageRow* ZR_FindMessageRow(const ZR_MessageRows& table, uint32_t number)
{
    // A linear scan that returns the first row with a matching number, so it does not depend on
    // the rows being sorted.
    for (size_t i = 0; i < table.Count; ++i)
        if (table.Rows[i].Number == number)
            return &table.Rows[i];
    return nullptr;
}

const char* ZR_MessageKindCode(uint8_t kind)
{
    return kind < sizeof kKindCodes / sizeof kKindCodes[0] ? kKindCodes[kind] : "!!";
}

void ZR_RenderMessageWith(const ZR_MessageRows& table, const ZR_MessageEvent& event,
                          ZR_RenderedMessage& out)
{
    // A language index of 36 or above falls back to index 0.
    const uint32_t language = event.Language < ZR_LANGUAGE_COUNT ? event.Language : 0;
    // Number 1 is checked before the trace table is searched.
    if (event.Number == kTraceSingleString) {
        out.Kind = ZR_MSG_KIND_VERBOSE;
        TextSink sink(out);
        sink.put_ascii(ZR_TraceString(event.Parameters[0]));
        return;
    }
    if (const TraceRecord* record = find_trace_record(event.Number)) {
        out.Kind = ZR_MSG_KIND_VERBOSE;
        TextSink sink(out);
        render_trace(*record, event, sink);
        return;
    }
    // Numbers below 1000 that are not trace records never search the table, so they render as
    // unknown even if a row carries that number.
    const ZR_MessageRow* row =
        event.Number >= ZR_FIRST_TABLE_MESSAGE ? ZR_FindMessageRow(table, event.Number) : nullptr;
    if (!row) {
        render_unknown(table, event, language, out);
        return;
    }
    out.Kind = row->Kind;
    TextSink sink(out);
    expand(row->Text[language], event.Parameters, sink);
}

void ZR_RenderMessage(const ZR_MessageEvent& event, ZR_RenderedMessage& out)
{
    ZR_RenderMessageWith(ZR_LibraryMessageRows(), event, out);
}
