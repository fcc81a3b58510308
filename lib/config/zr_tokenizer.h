// Splits configuration text into tokens: blanks and line ends separate them,
// and a caret opens a quoted token that runs to the next caret, blanks
// included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ZR_Token {
    const char* text = nullptr;
    size_t length = 0;

    bool is(const char* word) const
    {
        size_t n = std::strlen(word);
        return text && n == length && std::memcmp(text, word, n) == 0;
    }
};

class ZR_Tokenizer {
public:
    explicit ZR_Tokenizer(const char* text) : text_(text ? text : ""), position_(0) {}

    // The next token; false at the end of the text.
    bool next(ZR_Token& token)
    {
        const char* p = text_ + position_;
        while (kind(*p) == kDelimiter)
            ++p;
        if (!*p) {
            position_ = static_cast<size_t>(p - text_);
            return false;
        }

        const char* start = p;
        if (*p == '^') {
            // Quoted: the carets are not part of the token.
            start = ++p;
            p = to_caret(p);
        } else {
            while (kind(*p) == kOrdinary)
                ++p;
            // A caret inside a word carries the rest of the token to the next
            // caret, blanks included; that caret stays in the token.
            if (*p == '^')
                p = to_caret(p + 1);
        }
        token.text = start;
        token.length = static_cast<size_t>(p - start);
        // Move past the character that ended the token.
        position_ = static_cast<size_t>((*p ? p + 1 : p) - text_);

        if (token.length && token.text[0] == '{') {
            ++token.text;
            --token.length;
        }
        return true;
    }

private:
    enum Kind : uint8_t { kOrdinary, kDelimiter, kEnd, kCaret };
    struct KindTable {
        Kind kinds[256];
        constexpr KindTable() : kinds{}
        {
            kinds[static_cast<uint8_t>(' ')] = kDelimiter;
            kinds[static_cast<uint8_t>('\n')] = kDelimiter;
            kinds[static_cast<uint8_t>('\r')] = kDelimiter;
            kinds[0] = kEnd;
            kinds[static_cast<uint8_t>('^')] = kCaret;
        }
    };
    static Kind kind(char c)
    {
        static constexpr KindTable table;
        return table.kinds[static_cast<uint8_t>(c)];
    }
    static const char* to_caret(const char* p)
    {
        while (*p && *p != '^')
            ++p;
        return p;
    }

    const char* text_;
    size_t position_;
};
