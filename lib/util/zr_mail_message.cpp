/*
 * Builds an outgoing mail message in a ZR_MailWriter: the header fields, with a Date value
 * computed from a local time, then the body with line ends normalised and dot lines escaped.
 * ZR_MailWriter collects text in its fixed buffer and passes each full buffer to the transmit
 * callback. The caller writes the header first, then the body, and calls flush() last; that call
 * sends the final partial buffer and reports whether every byte went out.
 */
#include "util/zr_mail_message.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct HeaderField {
    const char* name;
    const char* value;
};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // Years are counted from March, so a leap day falls at the end of a year, and eras of 400
    // years (146097 days) repeat exactly. (153 * m + 2) / 5 gives the days before month m, counted
    // from March. Traced for 1970-01-01: year 1969, era 4, year_of_era 369, day_of_year 306,
    // day_of_era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// 1970-01-01 was a Thursday.
uint32_t weekday(const ZRPF_LocalTime& time)
{
    int64_t days = days_from_civil(time.Year, time.Month, time.Day);
    // % gives a negative result for days before 1970, so 7 is added first. The + 4 maps day 0 to
    // index 4, Thu in kWeekdays, with Sunday at 0.
    return static_cast<uint32_t>(((days % 7) + 7 + 4) % 7);
}

void field(ZR_MailWriter& w, const char* name, const char* value)
{
    w.text(name);
    w.text(": ");
    w.text(value);
    w.text("\r\n");
}

}  // namespace

ZR_MailWriter::ZR_MailWriter(ZR_MailTransmit transmit, void* context)
    : transmit_(transmit),
      context_(context)
{
}

void ZR_MailWriter::text(const char* s)
{
    text(s, std::strlen(s));
}

void ZR_MailWriter::text(const char* s, size_t n)
{
    // Copies in pieces as large as the free room. The buffer is flushed only when a write finds it
    // full, so up to a whole buffer waits for the caller's flush().
    while (n > 0 && !failed_) {
        if (used_ == sizeof buffer_ && !flush())
            return;
        size_t part = sizeof buffer_ - used_;
        if (part > n)
            part = n;
        std::memcpy(buffer_ + used_, s, part);
        used_ += part;
        s += part;
        n -= part;
    }
}

bool ZR_MailWriter::flush()
{
    // After a failure transmit is not called again, and the buffer is emptied either way, so bytes
    // pending at that point are dropped.
    if (!failed_ && used_ > 0)
        failed_ = !transmit_(context_, buffer_, used_);
    used_ = 0;
    return !failed_;
}

void ZR_MailWriteHeader(ZR_MailWriter& w, const ZRPF_LocalTime* time, const char* sender,
                        const char* recipient, const char* subject)
{
    if (time) {
        char date[32];
        ZR_MailFormatDate(*time, date, sizeof date);
        field(w, "Date", date);
    }
    const HeaderField fields[] = {
        {"From", sender},
        {"To", recipient},
        {"Subject", subject},
        {"MIME-Version", "1.0"},
        {"Content-Type", "text/plain; charset=UTF-8"},
        {"Content-Transfer-Encoding", "8bit"},
    };
    for (const HeaderField& f : fields)
        field(w, f.name, f.value);
    w.text("\r\n");
}

void ZR_MailWriteBody(ZR_MailWriter& w, const char* body)
{
    // Starts true, so a leading "." is doubled and an empty body sends only the end line.
    bool line_start = true;
    const char* p = body;
    while (*p) {
        if (line_start && *p == '.')
            w.text(".");
        // The run of ordinary characters up to the next line end goes out as
        // it is.
        size_t run = std::strcspn(p, "\r\n");
        w.text(p, run);
        p += run;
        if (!*p) {
            line_start = false;
            break;
        }
        // CR LF counts as one line end, and a lone CR or LF as one each. Example: "a\n.b" goes out
        // as "a\r\n..b\r\n.\r\n".
        p += (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
        w.text("\r\n");
        line_start = true;
    }
    if (!line_start)
        w.text("\r\n");
    w.text(".\r\n");
}

size_t ZR_MailFormatDate(const ZRPF_LocalTime& time, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    // Keeps the kMonths index in range; weekday() still uses the original month.
    const uint32_t month = time.Month >= 1 && time.Month <= 12 ? time.Month : 1;
    const int32_t offset = time.UtcOffsetMinutes;
    // The offset prints as sign, hours and minutes: -330 minutes becomes "-0530".
    const uint32_t offset_size = static_cast<uint32_t>(offset < 0 ? -offset : offset);
    int n = std::snprintf(out, size, "%s, %02u %s %04u %02u:%02u:%02u %c%02u%02u",
                          kWeekdays[weekday(time)], time.Day, kMonths[month - 1], time.Year,
                          time.Hour, time.Minute, time.Second, offset < 0 ? '-' : '+',
                          offset_size / 60 % 100, offset_size % 60);
    if (n < 0)
        return 0;
    // snprintf returns the untruncated length; when the text was cut, size - 1 is returned
    // instead.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}
