#pragma once

// A streaming JSON writer (internal to korv_view).
//
//   write_json_object(out, [&](JsonObject& document) {
//       document.attribute("displayTimeUnit", "ns");
//       document.array("traceEvents", [&](JsonArray& events) {
//           events.object([&](JsonObject& event) { event.attribute("ph", "B"); });
//       });
//   });
//
// Nesting is written as scopes: an object or array opens when its body starts
// and closes when the body returns, and a body can only add what its scope
// holds (attributes to an object, values to an array), so every document is
// well-formed by construction. Every text goes through one escaper that also
// writes each ill-formed UTF-8 subpart as U+FFFD. Output collects in a
// fixed-size buffer that is handed to the stream in large chunks: the
// writer's memory does not depend on the size of the document.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace korv_view::detail {

class JsonObject;
class JsonArray;
class JsonFragment;
class JsonMembers;

// A key known when the program is built, quoted once (`"key":`, and with
// the comma before it), so that writing it is one copy. A key that would
// need escaping does not compile.
class JsonKey {
public:
    template <std::size_t N>
    consteval explicit JsonKey(const char (&key)[N]) {
        static_assert(N + 3 <= capacity, "a longer key than JsonKey holds");
        text_[0] = ',';
        text_[1] = '"';
        for (std::size_t i = 0; i + 1 < N; ++i) {
            const auto byte = static_cast<unsigned char>(key[i]);
            if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') {
                throw "a key that needs escaping";  // not a constant expression: a compile error
            }
            text_[i + 2] = key[i];
        }
        text_[N + 1] = '"';
        text_[N + 2] = ':';
        size_ = N + 3;
    }

    constexpr std::string_view after_comma() const noexcept { return {text_.data() + 1, size_ - 1}; }
    constexpr std::string_view with_comma() const noexcept { return {text_.data(), size_}; }

private:
    static constexpr std::size_t capacity = 32;
    std::array<char, capacity> text_{};
    std::size_t size_ = 0;
};

template <class Body>
bool write_json_object(std::ostream& out, Body&& body);

// The buffer between the scopes and the stream (or the text of a fragment).
// Only the scopes write to it. Once the stream has failed, output is dropped
// and `failed()` stays true.
class JsonOutput {
public:
    explicit JsonOutput(std::ostream& out) noexcept;
    explicit JsonOutput(std::string& text) noexcept;
    JsonOutput(const JsonOutput&) = delete;
    JsonOutput& operator=(const JsonOutput&) = delete;
    JsonOutput(JsonOutput&&) = delete;
    JsonOutput& operator=(JsonOutput&&) = delete;
    ~JsonOutput() = default;  // does not flush: `flush` reports whether the stream took everything

    // Hands what is buffered to the stream; false when the stream has failed,
    // now or before.
    bool flush();
    bool failed() const noexcept { return failed_; }

private:
    friend class JsonObject;
    friend class JsonArray;
    friend class JsonFragment;
    friend class JsonMembers;
    template <class Body>
    friend bool write_json_object(std::ostream& out, Body&& body);

    static constexpr std::size_t buffer_size = std::size_t{32} * 1024;

    // Opens a scope, lets `body` fill it, closes it.
    template <class Scope, class Body>
    void write_scope(char open, char close, Body&& body) {
        put(open);
        Scope scope(*this);
        std::forward<Body>(body)(scope);
        put(close);
    }

    void put(char c) {
        if (used_ == buffer_.size()) {
            drain();
        }
        buffer_[used_++] = c;
    }
    void put(std::string_view text) {
        if (text.size() > buffer_.size() - used_) {
            put_in_pieces(text);
            return;
        }
        copy_to(buffer_.data() + used_, text);
        used_ += text.size();
    }
    // Short texts (keys, numbers, a tile's members) copied in a few moves
    // rather than a call.
    static void copy_to(char* out, std::string_view text) noexcept {
        const std::size_t size = text.size();
        if (size >= 8 && size <= 16) {
            std::memcpy(out, text.data(), 8);
            std::memcpy(out + size - 8, text.data() + size - 8, 8);
        } else if (size >= 4 && size < 8) {
            std::memcpy(out, text.data(), 4);
            std::memcpy(out + size - 4, text.data() + size - 4, 4);
        } else if (size < 4) {
            for (std::size_t i = 0; i < size; ++i) {
                out[i] = text[i];
            }
        } else {
            std::memcpy(out, text.data(), size);
        }
    }
    void put_in_pieces(std::string_view text);
    // `text` quoted and escaped.
    // Most texts are short and plain ASCII: copied straight into the buffer,
    // eight bytes at a time, quotes included. The first byte that needs more
    // sends the rest through the UTF-8 repair and the escaper.
    void put_string(std::string_view text) {
        if (text.size() + 2 > buffer_.size() - used_) {
            put_string_in_pieces(text);
            return;
        }
        char* const out = buffer_.data() + used_;
        *out = '"';
        const std::size_t plain = plain_prefix(text, out + 1);
        used_ += plain + 1;
        if (plain != text.size()) {
            put_escaped_rest(text.substr(plain));
            return;
        }
        buffer_[used_++] = '"';
    }
    void put_string_in_pieces(std::string_view text);
    // The rest of a text from its first byte that is not plain, escaped and
    // repaired, and the closing quote.
    void put_escaped_rest(std::string_view rest);
    void put_number(std::uint64_t number);
    static constexpr std::uint64_t bytes_of(unsigned char byte) noexcept { return 0x0101010101010101ULL * byte; }

    // Whether each of the eight bytes of `word` is ASCII that needs no
    // escape: no control character, quote or backslash, nothing past 0x7F.
    // Each test is exact for the word as a whole (a borrow only runs on past
    // a byte that matched), which is all the caller asks.
    static constexpr bool is_plain_word(std::uint64_t word) noexcept {
        constexpr std::uint64_t high = bytes_of(0x80);
        constexpr std::uint64_t ones = bytes_of(0x01);
        const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & high; };
        const std::uint64_t below_space = (word - bytes_of(0x20)) & ~word & high;
        return ((word & high) | below_space | has_zero(word ^ bytes_of('"')) | has_zero(word ^ bytes_of('\\'))) == 0;
    }

    // Copies the plain ASCII start of `text` to `out` (room for all of it),
    // up to the first byte that needs more; gives its length.
    static std::size_t plain_prefix(std::string_view text, char* out) noexcept {
        std::size_t plain = 0;
        while (plain + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + plain, sizeof word);
            if (!is_plain_word(word)) {
                break;
            }
            std::memcpy(out + plain, &word, sizeof word);
            plain += 8;
        }
        while (plain < text.size()) {
            const auto byte = static_cast<unsigned char>(text[plain]);
            if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') {
                break;
            }
            out[plain] = text[plain];
            ++plain;
        }
        return plain;
    }
    void put_escaped(std::string_view valid_utf8);
    void drain();

    std::ostream* out_ = nullptr;
    std::string* text_ = nullptr;
    bool failed_ = false;
    std::size_t used_ = 0;
    std::array<char, buffer_size> buffer_;
};

// The members of an open object.
class JsonObject {
public:
    // Lives only while its scope is open.
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;
    JsonObject(JsonObject&&) = delete;
    JsonObject& operator=(JsonObject&&) = delete;
    ~JsonObject() = default;

    void attribute(std::string_view key, std::string_view text) {
        put_key(key);
        output_.put_string(text);
    }
    void attribute(std::string_view key, std::uint64_t number) {
        put_key(key);
        output_.put_number(number);
    }
    // `json_number` must be the text of a JSON number ("12.345"); it is
    // written as it is, so two equal texts stay equal in the document.
    void attribute_number_text(std::string_view key, std::string_view json_number) {
        put_key(key);
        output_.put(json_number);
    }
    void attribute(std::string_view key, const JsonFragment& value);
    // Named apart from `attribute`: a bool would convert to a number, and an
    // integer to a bool.
    void attribute_boolean(std::string_view key, bool value) {
        put_key(key);
        output_.put(value ? std::string_view("true") : std::string_view("false"));
    }
    void attribute_null(std::string_view key) {
        put_key(key);
        output_.put(std::string_view("null"));
    }
    // The same with a key quoted once.
    void attribute(const JsonKey& key, std::string_view text) {
        put_key(key);
        output_.put_string(text);
    }
    void attribute(const JsonKey& key, std::uint64_t number) {
        put_key(key);
        output_.put_number(number);
    }
    void attribute_number_text(const JsonKey& key, std::string_view json_number) {
        put_key(key);
        output_.put(json_number);
    }
    void attribute(const JsonKey& key, const JsonFragment& value);
    // The members `members` holds, after those before.
    void members(const JsonMembers& members);
    // An attribute whose value is an object filled by `body(JsonObject&)`.
    template <class Body>
    void object(std::string_view key, Body&& body);
    // An attribute whose value is an array filled by `body(JsonArray&)`.
    template <class Body>
    void array(std::string_view key, Body&& body);

    // Whether the stream has failed: a long writer may stop early.
    bool failed() const noexcept { return output_.failed(); }

private:
    void put_key(std::string_view key) {
        if (!first_) {
            output_.put(',');
        }
        first_ = false;
        output_.put_string(key);
        output_.put(':');
    }
    void put_key(const JsonKey& key) {
        output_.put(first_ ? key.after_comma() : key.with_comma());
        first_ = false;
    }

    friend class JsonOutput;  // opens scopes; nothing else can
    friend class JsonMembers;
    explicit JsonObject(JsonOutput& output) noexcept : output_(output) {}

    JsonOutput& output_;
    bool first_ = true;
};

// The elements of an open array.
class JsonArray {
public:
    // Lives only while its scope is open.
    JsonArray(const JsonArray&) = delete;
    JsonArray& operator=(const JsonArray&) = delete;
    JsonArray(JsonArray&&) = delete;
    JsonArray& operator=(JsonArray&&) = delete;
    ~JsonArray() = default;

    void value(std::string_view text) {
        put_separator();
        output_.put_string(text);
    }
    void value(std::uint64_t number) {
        put_separator();
        output_.put_number(number);
    }
    template <class Body>
    void object(Body&& body);
    template <class Body>
    void array(Body&& body);

    bool failed() const noexcept { return output_.failed(); }

private:
    void put_separator() {
        if (!first_) {
            output_.put(',');
        }
        first_ = false;
    }

    friend class JsonOutput;  // opens scopes; nothing else can
    explicit JsonArray(JsonOutput& output) noexcept : output_(output) {}

    JsonOutput& output_;
    bool first_ = true;
};

// An object rendered once, to be written as it is wherever it is needed (the
// begin and end events of a trace carry the same args). Its text is made by
// scopes like any other output, so it is well-formed; until assigned, it is
// the empty object. Reused, its memory follows the largest object it held.
class JsonFragment {
public:
    // Makes the fragment the object that `body(JsonObject&)` fills.
    template <class Body>
    void assign_object(Body&& body) {
        text_.clear();
        JsonOutput output(text_);
        output.write_scope<JsonObject>('{', '}', std::forward<Body>(body));
        output.flush();
    }

    std::string_view text() const noexcept { return text_; }

private:
    std::string text_ = "{}";
};

// Members of an object rendered once, to be written as they are into any
// object (the same tile, pid and phase open many events). Made by an object
// scope like any other output, so they are well-formed; until assigned,
// there are none.
class JsonMembers {
public:
    // Makes these the members that `body(JsonObject&)` adds.
    template <class Body>
    void assign(Body&& body) {
        text_.clear();
        JsonOutput output(text_);
        {
            JsonObject scope(output);
            std::forward<Body>(body)(scope);
        }
        output.flush();
    }

    // The members as written: "key":value,... without braces.
    std::string_view text() const noexcept { return text_; }

private:
    std::string text_;
};

inline void JsonObject::attribute(std::string_view key, const JsonFragment& value) {
    put_key(key);
    output_.put(value.text());
}

inline void JsonObject::attribute(const JsonKey& key, const JsonFragment& value) {
    put_key(key);
    output_.put(value.text());
}

inline void JsonObject::members(const JsonMembers& members) {
    if (members.text().empty()) {
        return;
    }
    if (!first_) {
        output_.put(',');
    }
    first_ = false;
    output_.put(members.text());
}

template <class Body>
void JsonObject::object(std::string_view key, Body&& body) {
    put_key(key);
    output_.write_scope<JsonObject>('{', '}', std::forward<Body>(body));
}

template <class Body>
void JsonObject::array(std::string_view key, Body&& body) {
    put_key(key);
    output_.write_scope<JsonArray>('[', ']', std::forward<Body>(body));
}

template <class Body>
void JsonArray::object(Body&& body) {
    put_separator();
    output_.write_scope<JsonObject>('{', '}', std::forward<Body>(body));
}

template <class Body>
void JsonArray::array(Body&& body) {
    put_separator();
    output_.write_scope<JsonArray>('[', ']', std::forward<Body>(body));
}

// Writes one JSON document, an object filled by `body(JsonObject&)`, to
// `out`. Returns false, having written nothing, when `out` has already
// failed, and false when it fails while writing, also when it throws for it
// (its exception mask); what it took by then stays in it.
template <class Body>
bool write_json_object(std::ostream& out, Body&& body) {
    if (!out.good()) {
        return false;
    }
    JsonOutput output(out);
    try {
        output.write_scope<JsonObject>('{', '}', std::forward<Body>(body));
        return output.flush();
    } catch (...) {
        if (!out) {
            return false;  // the stream's own failure, thrown because its mask asks for it
        }
        throw;
    }
}

}  // namespace korv_view::detail
