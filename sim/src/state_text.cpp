// The machine's state file: one record per line, "kind key=value ...".
// Readers ignore kinds and keys they do not know and give missing keys their
// defaults, so later versions can add fields without breaking older files.
// The file must end with an "end" line; without it the file is torn.
#include <charconv>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <utility>

#include "zrsim/wire.h"

namespace zrsim {

namespace {

// The first line that is not blank or a comment must be this word, one space and a version number.
// parse_machine accepts any version from 1 up, while only kFormatVersion is written.
constexpr std::string_view kMagic = "zrsim-machine";
constexpr int kFormatVersion = 1;

// ---- writing ----

void append_quoted(std::string& out, std::string_view s) {
    // Escapes the quote and backslash with a backslash, and each byte below 0x20 or from 0x7F up
    // as \x with two lowercase hex digits, so a newline in a name can never split a record; a tab
    // becomes \x09. Spaces stay raw, since tokenize reads a quoted value through unquote up to its
    // closing quote.
    out += '"';
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    out += '"';
}

// Writes " key=value" for each field. Fields equal to the record type's
// default are left out: readers give missing keys their defaults, and the
// file stays short enough to parse quickly on every process's first access.
class LineWriter {
public:
    // With no defaults, every field is written. With a defaults vector, a field is skipped when
    // its text equals the default text at the same position, so a fields function must emit its
    // keys in the same order every time.
    explicit LineWriter(std::string& out, const std::vector<std::string>* defaults = nullptr)
        : out_(&out), defaults_(defaults) {}
    // A writer that only records each field's text, to learn the defaults.
    explicit LineWriter(std::vector<std::string>& collect) : collect_(&collect) {}

    template <class T>
    void num(const char* key, const T& v) {
        static_assert(std::is_integral_v<T>);
        // Booleans become 1 or 0 because parse_integer accepts only those two texts for bool.
        if constexpr (std::is_same_v<T, bool>) {
            emit(key, v ? "1" : "0");
        } else {
            emit(key, std::to_string(v));
        }
    }
    template <class T>
    void hex(const char* key, const T& v) {
        // Holds "0x", sixteen hex digits and the terminator. LineReader::hex reads this back
        // through parse_integer, which sees the 0x prefix and switches to base 16, so 0x1f reads
        // as 31.
        char buf[24];
        std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
        emit(key, buf);
    }
    void real(const char* key, const double& v) {
        char buf[32];
        // Seventeen significant digits let a double read back to the same value through
        // std::from_chars.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        emit(key, buf);
    }
    void text(const char* key, const std::string& v) {
        std::string quoted;
        append_quoted(quoted, v);
        emit(key, quoted);
    }
    void word(const char* key, const char* v) { emit(key, v); }
    void letter(const char* key, const char& v) { emit(key, std::string(1, v)); }
    template <class E, size_t N>
    void choice(const char* key, const E& v, const std::pair<E, const char*> (&words)[N]) {
        // Writes the word paired with the value; LineReader::choice maps the word back through the
        // same table.
        for (const auto& [value, word] : words) {
            if (value == v) emit(key, word);
        }
    }

private:
    void emit(const char* key, const std::string& value) {
        // The position counts every emitted field, kept or skipped, so it lines up with the index
        // the field had when the defaults were collected.
        const size_t index = index_++;
        if (collect_) {
            collect_->push_back(value);
            return;
        }
        // Example: a disk whose removed is 0, as in a blank Disk, gets no removed key, and the
        // reader leaves the default in place.
        if (defaults_ && index < defaults_->size() && (*defaults_)[index] == value) return;
        *out_ += ' ';
        *out_ += key;
        *out_ += '=';
        *out_ += value;
    }

    std::string* out_ = nullptr;
    const std::vector<std::string>* defaults_ = nullptr;
    std::vector<std::string>* collect_ = nullptr;
    size_t index_ = 0;
};

// ---- reading ----

struct Token {
    // The key is a view into the line being parsed, so it is valid only for that line; the value
    // owns its text because unquoting can change it.
    std::string_view key;
    std::string value;
};

bool unquote(std::string_view in, size_t& pos, std::string& out) {
    // pos starts on the opening quote and, on success, ends just past the closing one. A backslash
    // followed by anything but a quote, a backslash or x with two hex digits fails the line, and
    // so does a missing closing quote.
    ++pos;  // opening quote
    while (pos < in.size()) {
        const char c = in[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= in.size()) return false;
        const char e = in[pos++];
        if (e == '"' || e == '\\') {
            out += e;
        } else if (e == 'x' && pos + 2 <= in.size()) {
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(in.data() + pos, in.data() + pos + 2, value, 16);
            // Both characters must be hex digits; from_chars stopping early, as on \x4g, rejects
            // the value.
            if (ec != std::errc() || end != in.data() + pos + 2) return false;
            out += static_cast<char>(value);
            pos += 2;
        } else {
            return false;
        }
    }
    return false;
}

// Splits "kind k=v k="quoted v"" into the kind and its tokens. The token
// vector is reused from line to line, so its strings keep their storage.
bool tokenize(std::string_view line, std::string_view& kind, std::vector<Token>& tokens, size_t& count) {
    // count tells how many entries of tokens belong to this line; entries past it still hold
    // earlier lines' strings and are ignored.
    count = 0;
    size_t pos = line.find(' ');
    // With no space the whole line is the kind and the loop never runs, so "end" gives zero
    // tokens.
    kind = line.substr(0, pos);
    while (pos != std::string_view::npos && pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        const size_t eq = line.find('=', pos);
        // A key cannot be empty. Because the search for '=' can pass spaces, a piece like "a b=c"
        // yields the key "a b", which is refused below. A value may be empty, as in name=.
        if (eq == std::string_view::npos || eq == pos) return false;
        if (count == tokens.size()) tokens.emplace_back();
        Token& t = tokens[count++];
        t.key = line.substr(pos, eq - pos);
        if (t.key.find(' ') != std::string_view::npos) return false;
        t.value.clear();
        pos = eq + 1;
        if (pos < line.size() && line[pos] == '"') {
            if (!unquote(line, pos, t.value)) return false;
            // A quoted value must end at a space or at the end of the line, so "x"y is malformed.
            if (pos < line.size() && line[pos] != ' ') return false;
        } else {
            const size_t end = std::min(line.find(' ', pos), line.size());
            t.value.assign(line.data() + pos, end - pos);
            pos = end;
        }
    }
    return true;
}

template <class T>
bool parse_integer(std::string_view s, T& out) {
    // Booleans accept exactly "0" and "1"; anything else, "true" included, is a bad value.
    if constexpr (std::is_same_v<T, bool>) {
        if (s == "0" || s == "1") {
            out = s == "1";
            return true;
        }
        return false;
    } else {
        int base = 10;
        // The prefix switches to base 16 only when digits follow it, so a bare "0x" is parsed in
        // base 10 and fails on the x.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            s.remove_prefix(2);
            base = 16;
        }
        T value{};
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
        // Refuses trailing characters, an empty string, and numbers out of range for T, which
        // from_chars reports through ec; a minus sign fails for an unsigned T.
        if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
        out = value;
        return true;
    }
}

class LineReader {
public:
    // Holds references to the tokenizer's vector and the parser's error string, so a reader lives
    // only for the one line being read.
    LineReader(const std::vector<Token>& tokens, size_t count, std::string& error)
        : tokens_(tokens), count_(count), error_(error) {}

    template <class T>
    void num(const char* key, T& v) {
        // A missing key leaves v as it was, normally the record's default; a value that is present
        // but does not parse is recorded through bad.
        if (const std::string* s = find(key); s && !parse_integer(*s, v)) bad(key, *s);
    }
    template <class T>
    void hex(const char* key, T& v) {
        // Needs no separate parser, since parse_integer recognises the 0x prefix that
        // LineWriter::hex writes.
        num(key, v);
    }
    void real(const char* key, double& v) {
        const std::string* s = find(key);
        if (!s) return;
        double value = 0;
        const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), value);
        // The whole text must be consumed; any trailing characters make the value bad and leave v
        // untouched.
        if (ec != std::errc() || end != s->data() + s->size()) {
            bad(key, *s);
        } else {
            v = value;
        }
    }
    void text(const char* key, std::string& v) {
        if (const std::string* s = find(key)) v = *s;
    }
    void letter(const char* key, char& v) {
        const std::string* s = find(key);
        if (!s) return;
        // Only a single uppercase ASCII letter is accepted, so a lowercase drive letter is a bad
        // value.
        if (s->size() == 1 && (*s)[0] >= 'A' && (*s)[0] <= 'Z') {
            v = (*s)[0];
        } else {
            bad(key, *s);
        }
    }
    template <class E, size_t N>
    void choice(const char* key, E& v, const std::pair<E, const char*> (&words)[N]) {
        const std::string* s = find(key);
        if (!s) return;
        for (const auto& [value, word] : words) {
            if (*s == word) {
                v = value;
                return;
            }
        }
        // A word missing from the table is a bad value rather than being ignored, unlike an
        // unknown key.
        bad(key, *s);
    }
    // Fields are usually asked for in the order they were written, so the
    // search starts after the previous hit.
    const std::string* find(std::string_view key) {
        // With count_ at zero the loop does not run, so there is no modulo by zero. Example: with
        // tokens id, route, core, finding route sets next_ to 2, so core is found on the first
        // probe, and a later lookup for id wraps round to index 0.
        for (size_t n = 0; n < count_; ++n) {
            const size_t i = (next_ + n) % count_;
            if (tokens_[i].key == key) {
                next_ = i + 1;
                return &tokens_[i].value;
            }
        }
        return nullptr;
    }

private:
    void bad(const char* key, const std::string& value) {
        // Only the first bad value of a line is kept; parse_machine reports it after the line,
        // with the line number in front.
        if (error_.empty()) error_ = std::string("bad value '") + value + "' for " + key;
    }
    const std::vector<Token>& tokens_;
    size_t count_;
    size_t next_ = 0;
    std::string& error_;
};

// ---- fields of each record kind, shared by the writer and the reader ----

template <class V, class C>
void controller_fields(V& v, C& c) {
    // The writer and the reader share these functions, so the key names here are the file format.
    // Renaming a key makes older files' values fall back to their defaults.
    v.hex("id", c.id);
    v.num("route", c.device_route);
    v.num("core", c.core_route);
    v.hex("word", c.device_word);
    v.text("name", c.name);
    v.text("bios", c.bios_build);
    v.num("max_array_size", c.max_array_size);
    v.num("ports", c.number_of_ports);
    v.hex("pci_vendor", c.pci_vendor_id);
    v.hex("pci_device", c.pci_device_id);
    v.num("number", c.number);
    v.hex("pci_sub_vendor", c.pci_sub_vendor_id);
    v.hex("pci_sub_device", c.pci_sub_device_id);
    v.hex("wwid", c.wwid);
    v.hex("orig_pci_vendor", c.orig_pci_vendor_id);
    v.hex("orig_pci_device", c.orig_pci_device_id);
    v.hex("pci_location", c.pci_location);
}

template <class V, class D>
void disk_fields(V& v, D& d) {
    v.hex("id", d.id);
    v.num("route", d.device_route);
    v.num("core", d.core_route);
    v.hex("word", d.device_word);
    v.hex("word2", d.device_word2);
    v.num("capacity", d.capacity);
    v.hex("type", d.type);
    v.hex("state", d.state);
    v.num("global_spare", d.global_spare);
    v.hex("features", d.features);
    v.hex("port_type", d.port_type);
    v.text("firmware", d.firmware);
    v.text("model", d.model);
    v.text("serial", d.serial);
    v.text("vendor", d.vendor);
    v.num("controller", d.controller);
    v.num("channel", d.channel);
    v.num("removed", d.removed);
}

template <class V, class A>
void array_fields(V& v, A& a) {
    v.hex("id", a.id);
    v.num("route", a.device_route);
    v.num("core", a.core_route);
    v.num("state", a.state);
    v.num("type", a.type);
    v.num("task", a.task_type);
    v.num("task_state", a.task_state);
    v.num("capacity", a.capacity);
    v.num("protect_start", a.protect_start);
    v.num("generation", a.generation);
    v.num("first", a.first_count);
    v.num("second", a.second_count);
    v.num("protect_size", a.protect_size);
    v.hex("cache", a.cache);
    v.num("progress", a.progress);
    v.hex("attributes", a.attributes);
    v.num("distributed_spares", a.distributed_spare_count);
    v.num("preferred", a.preferred_element);
    v.num("priority", a.task_priority);
    v.text("name", a.device_name);
    v.num("references", a.reference_count);
    v.hex("copy_from", a.copy_from_id);
    v.hex("copy_to", a.copy_to_id);
    v.hex("override1", a.element_id_override1);
    v.hex("override2", a.element_id_override2);
    v.num("cache_tag", a.cache_tag_size);
    v.num("os_drive", a.os_drive);
}

template <class V, class E>
void element_fields(V& v, E& e) {
    v.hex("id", e.id);
    v.num("route", e.device_route);
    v.num("core", e.core_route);
    v.hex("word", e.device_word);
    v.num("offset", e.offset);
    v.num("size", e.size);
    v.num("data_offset", e.data_offset);
    v.num("data_size", e.data_size);
    v.hex("flags", e.error_flags);
}

template <class V, class R>
void reference_fields(V& v, R& r) {
    v.hex("id", r.id);
    v.num("route", r.device_route);
    v.num("core", r.core_route);
    v.hex("word", r.word);
}

template <class V, class S>
void sep_fields(V& v, S& s) {
    v.hex("id", s.id);
    v.num("route", s.device_route);
    v.num("core", s.core_route);
    v.hex("word", s.device_word);
    v.text("vendor", s.vendor);
    v.text("product", s.product);
    v.text("revision", s.revision);
    v.text("serial", s.serial);
}

// Gives each clock mode its spelling in the file; writer and reader share this table.
constexpr std::pair<ClockMode, const char*> kClockModes[] = {
    {ClockMode::Run, "run"},
    {ClockMode::Frozen, "frozen"},
    {ClockMode::Virtual, "virtual"},
};

template <class V, class K>
void clock_fields(V& v, K& k) {
    v.choice("mode", k.mode, kClockModes);
    v.real("rate", k.rate);
    v.num("sim_ms", k.anchor_sim_ms);
    v.num("real_ms", k.anchor_real_ms);
}

template <class V, class O>
void volume_fields(V& v, O& o) {
    v.letter("letter", o.letter);
    v.num("type", o.drive_type);
}

template <class V, class X>
void extent_fields(V& v, X& x) {
    v.num("on_disk", x.on_disk);
    v.num("route", x.route);
    v.num("start", x.start);
    v.num("length", x.length);
}

template <class V, class S>
void service_fields(V& v, S& s) {
    v.text("name", s.name);
    v.text("display", s.display_name);
    v.text("exe", s.executable);
    v.num("start_type", s.start_type);
    v.num("state", s.state);
    v.num("pending", s.pending_queries);
    v.num("pending_left", s.pending_left);
}

template <class V, class F>
void driver_file_fields(V& v, F& f) {
    v.text("name", f.name);
    v.text("version", f.product_version);
}

// The return after the switch covers values outside the listed enumerators; read_fault maps the
// same words back.
const char* fault_kind_word(FaultKind k) {
    switch (k) {
    case FaultKind::Packet: return "packet";
    case FaultKind::Channel: return "channel";
    case FaultKind::ScsiInquiry: return "scsi-inquiry";
    }
    return "packet";
}

const char* fault_action_word(FaultAction a) {
    switch (a) {
    case FaultAction::Status: return "status";
    case FaultAction::Fail: return "fail";
    case FaultAction::Eof: return "eof";
    }
    return "fail";
}

template <class Record, class Fields>
void write_line(std::string& out, const char* kind, const Record& r, Fields fields) {
    // Computed once per call site, on its first call, by writing a value-initialised Record
    // through a collecting writer. Each lambda passed in has its own type, so every record kind
    // gets its own defaults.
    static const std::vector<std::string> defaults = [&] {
        std::vector<std::string> values;
        LineWriter collect(values);
        const Record blank{};
        fields(collect, blank);
        return values;
    }();
    // The kind goes first and each kept field appends " key=value", so a record that is all
    // defaults is just the kind word.
    out += kind;
    LineWriter w(out, &defaults);
    fields(w, r);
    out += '\n';
}

void write_config(std::string& out, const char* name, const Config& c) {
    // The name is written without quotes; the reader accepts it because it contains no space.
    out += "config name=";
    out += name;
    out += '\n';
    for (const Controller& x : c.controllers) write_line(out, "controller", x, [](auto& v, auto& r) { controller_fields(v, r); });
    for (const Disk& x : c.disks) write_line(out, "disk", x, [](auto& v, auto& r) { disk_fields(v, r); });
    for (const Array& array : c.arrays) {
        const char* kind = "array";
        // The first layout visited is written as an array line and every later one as a
        // destination line. Each is followed at once by its elements, parents and spares, because
        // the reader files those under the latest array or destination line.
        for_each_layout(array, [&](const Array& a) {
            write_line(out, kind, a, [](auto& v, auto& r) { array_fields(v, r); });
            for (const Element& e : a.elements) write_line(out, "element", e, [](auto& v, auto& r) { element_fields(v, r); });
            for (const DeviceRef& p : a.parents) write_line(out, "parent", p, [](auto& v, auto& r) { reference_fields(v, r); });
            for (const DeviceRef& s : a.spares) write_line(out, "spare", s, [](auto& v, auto& r) { reference_fields(v, r); });
            kind = "destination";
        });
    }
    for (const Sep& x : c.seps) write_line(out, "sep", x, [](auto& v, auto& r) { sep_fields(v, r); });
}

// A missing kind means packet and a missing action means fail. An unknown word for either rejects
// the line, unlike an unknown key.
bool read_fault(LineReader& r, FaultRule& f, std::string& error) {
    const std::string* kind = r.find("kind");
    const std::string* action = r.find("action");
    if (!kind || *kind == "packet") {
        f.kind = FaultKind::Packet;
    } else if (*kind == "channel") {
        f.kind = FaultKind::Channel;
    } else if (*kind == "scsi-inquiry") {
        f.kind = FaultKind::ScsiInquiry;
    } else {
        error = "unknown fault kind '" + *kind + "'";
        return false;
    }
    if (!action || *action == "fail") {
        f.action = FaultAction::Fail;
    } else if (*action == "status") {
        f.action = FaultAction::Status;
    } else if (*action == "eof") {
        f.action = FaultAction::Eof;
    } else {
        error = "unknown fault action '" + *action + "'";
        return false;
    }
    return true;
}

bool counts_match(const Array& a) {
    // The counts are widened to 64 bits before multiplying so two large counts cannot wrap.
    // Example: first 3 and second 2 need exactly 6 element lines.
    const uint64_t cells = uint64_t{a.first_count} * a.second_count;
    return cells == a.elements.size();
}

}  // namespace

std::string format_machine(const Machine& m) {
    std::string out;
    // Only a capacity guess to avoid regrowing the string: 10 disks and 2 arrays reserve 256 + 400
    // × 12 × 2 = 9856 bytes.
    out.reserve(256 + 400 * (m.current.disks.size() + m.current.arrays.size()) * 2);
    out += kMagic;
    out += ' ';
    out += std::to_string(kFormatVersion);
    out += '\n';
    // These three records are always written, without the defaults filter.
    out += "driver present=";
    out += m.driver_present ? '1' : '0';
    out += "\ngeneration value=" + std::to_string(m.generation);
    out += "\njournal enabled=";
    out += m.journal_enabled ? '1' : '0';
    out += '\n';
    write_line(out, "clock", m.clock, [](auto& v, auto& r) { clock_fields(v, r); });
    for (const FaultRule& f : m.faults) {
        out += "fault";
        // Fault lines use a writer without defaults, so every field except fn and sub is always
        // present.
        LineWriter w(out);
        w.word("kind", fault_kind_word(f.kind));
        // fn and sub are left out when they equal kAny, so the reader keeps FaultRule's own
        // default for them.
        if (f.function != kAny) w.num("fn", f.function);
        if (f.sub_function != kAny) w.num("sub", f.sub_function);
        w.word("action", fault_action_word(f.action));
        w.num("status", f.status);
        w.num("count", f.count);
        out += '\n';
    }
    out += "computer";
    // Written without defaults, so an empty name still appears as name="".
    LineWriter(out).text("name", m.computer_name);
    out += '\n';
    for (const Volume& v : m.volumes) {
        write_line(out, "volume", v, [](auto& w, auto& r) { volume_fields(w, r); });
        for (const VolumeExtent& x : v.extents) write_line(out, "extent", x, [](auto& w, auto& r) { extent_fields(w, r); });
    }
    for (const Service& x : m.services) write_line(out, "service", x, [](auto& v, auto& r) { service_fields(v, r); });
    for (const DriverFile& x : m.driver_files) write_line(out, "driver_file", x, [](auto& v, auto& r) { driver_file_fields(v, r); });
    // The reader's config line resets whichever configuration it names before the records that
    // follow fill it.
    write_config(out, "current", m.current);
    write_config(out, "previous", m.previous);
    // Written last, so a file cut short anywhere lacks it and parse_machine refuses the file as
    // truncated.
    out += "end\n";
    return out;
}

bool parse_machine(std::string_view text, Machine& out, std::string& error) {
    error.clear();
    Machine m;
    // Starts with no fault rules, whatever Machine's default holds, so only the file's fault lines
    // count.
    m.faults.clear();
    // config, volume, top and array point into m. Each is reset or reassigned before the vector it
    // points into grows again, so none is left dangling.
    Config* config = nullptr;
    Array* top = nullptr;    // the array line last read
    Array* array = nullptr;  // where element, parent and spare lines go
    Volume* volume = nullptr;
    bool seen_magic = false;
    bool seen_end = false;
    std::vector<Token> tokens;
    size_t token_count = 0;
    size_t line_no = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line_no) + ": " + why;
        return false;
    };

    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++line_no;
        // A trailing carriage return is dropped, so a file with CRLF line endings reads the same.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank and # lines are skipped even after the end line, so only a real record there
        // counts as text after the end.
        if (line.empty() || line[0] == '#') continue;
        if (seen_end) return fail("text after the end line");

        if (!seen_magic) {
            int version = 0;
            // Requires the magic word, one space and a whole number of at least 1; "zrsim-machine
            // 0" or the word alone is refused.
            if (line.size() <= kMagic.size() + 1 || line.substr(0, kMagic.size()) != kMagic ||
                line[kMagic.size()] != ' ' || !parse_integer(line.substr(kMagic.size() + 1), version) ||
                version < 1) {
                return fail("not a zrsim machine file");
            }
            seen_magic = true;
            continue;
        }
        std::string_view kind;
        if (!tokenize(line, kind, tokens, token_count)) return fail("malformed line");
        // The reader writes any bad value into error, which is checked after the branches below.
        LineReader r(tokens, token_count, error);

        if (kind == "end") {
            seen_end = true;
        } else if (kind == "driver") {
            r.num("present", m.driver_present);
        } else if (kind == "generation") {
            r.num("value", m.generation);
        } else if (kind == "journal") {
            r.num("enabled", m.journal_enabled);
        } else if (kind == "clock") {
            clock_fields(r, m.clock);
            // A frozen=1 key selects the frozen mode, whatever the mode key said.
            if (const std::string* frozen = r.find("frozen"); frozen && *frozen == "1") m.clock.mode = ClockMode::Frozen;
            // The negated test also refuses NaN, because every comparison with NaN is false.
            if (!(m.clock.rate >= 0 && m.clock.rate <= 1e6)) return fail("clock rate out of range");
        } else if (kind == "fault") {
            FaultRule f;
            if (!read_fault(r, f, error)) return fail(error);
            r.num("fn", f.function);
            r.num("sub", f.sub_function);
            r.num("status", f.status);
            r.num("count", f.count);
            // A rule whose count is 0 is dropped rather than stored.
            if (f.count != 0) m.faults.push_back(f);
        } else if (kind == "computer") {
            r.text("name", m.computer_name);
        } else if (kind == "volume") {
            volume = &m.volumes.emplace_back();
            volume_fields(r, *volume);
            // Both checks run only when the fields read cleanly. The lookup by letter must return
            // this very volume; otherwise an earlier volume already holds the letter.
            if (error.empty() && volume->letter == 0) return fail("volume without a drive letter");
            if (error.empty() && find_volume(m, volume->letter) != volume) return fail("drive letter used twice");
        } else if (kind == "extent") {
            // Extents go to the latest volume line; an extent before any volume is refused.
            if (!volume) return fail("extent outside a volume");
            extent_fields(r, volume->extents.emplace_back());
        } else if (kind == "service") {
            service_fields(r, m.services.emplace_back());
        } else if (kind == "driver_file") {
            driver_file_fields(r, m.driver_files.emplace_back());
        } else if (kind == "config") {
            const std::string* name = r.find("name");
            if (name && *name == "current") {
                config = &m.current;
            } else if (name && *name == "previous") {
                config = &m.previous;
            } else {
                return fail("unknown configuration name");
            }
            *config = Config();
            top = array = nullptr;
        } else if (kind == "controller" || kind == "disk" || kind == "array" || kind == "sep") {
            if (!config) return fail("record outside a configuration");
            // The array just finished is checked when the next top-level record starts, and again
            // at the end of the file.
            if (array && !counts_match(*array)) return fail("array element count does not match its counts");
            top = array = nullptr;
            if (kind == "controller") {
                controller_fields(r, config->controllers.emplace_back());
            } else if (kind == "disk") {
                disk_fields(r, config->disks.emplace_back());
            } else if (kind == "sep") {
                sep_fields(r, config->seps.emplace_back());
            } else {
                top = array = &config->arrays.emplace_back();
                array_fields(r, *array);
            }
        } else if (kind == "destination") {
            if (!top) return fail("destination outside an array");
            // The top array's elements are checked before its destination starts receiving element
            // lines; an array may have only one destination.
            if (!counts_match(*array)) return fail("array element count does not match its counts");
            if (!top->destination.empty()) return fail("array with two destinations");
            array = &top->destination.emplace_back();
            array_fields(r, *array);
        } else if (kind == "element" || kind == "parent" || kind == "spare") {
            // Element, parent and spare lines belong to the latest array or destination. After a
            // controller, disk or sep line they are refused.
            if (!array) return fail(std::string(kind) + " outside an array");
            if (kind == "element") {
                element_fields(r, array->elements.emplace_back());
            } else {
                reference_fields(r, (kind == "parent" ? array->parents : array->spares).emplace_back());
            }
        }
        // Anything a LineReader call recorded as bad fails the file, with this line's number.
        if (!error.empty()) return fail(error);
    }
    // Also covers a file that holds only blank or comment lines.
    if (!seen_magic) {
        error = "empty machine file";
        return false;
    }
    if (!seen_end) {
        error = "machine file is truncated (no end line)";
        return false;
    }
    // The last array or destination read had no later record to set off its check.
    if (array && !counts_match(*array)) {
        error = "array element count does not match its counts";
        return false;
    }
    // out is replaced only on success; on any failure it keeps what it held before.
    out = std::move(m);
    return true;
}

}  // namespace zrsim
