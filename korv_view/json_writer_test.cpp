/*
 * Exercises the JSON writer from outside: each test passes a body to write_json_object and then
 * either parses the result with nlohmann/json or compares the raw text. Parsing also proves the
 * output well formed, since json::parse throws on broken syntax or ill-formed UTF-8. The inputs
 * cover nesting, escaping, texts that outgrow the buffer and fragments used more than once. The
 * last tests separate two kinds of failure: a failing stream gives false, while an exception from
 * the body reaches the caller.
 */
#include "json_writer.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

namespace korv_view::detail {
namespace {

using nlohmann::json;

// Uses EXPECT_TRUE rather than ASSERT_TRUE because a fatal assertion returns void, which a
// function returning a string cannot do. After a failed write the caller still gets whatever
// reached the stream.
template <class Body>
std::string written(Body&& body) {
    std::ostringstream out;
    EXPECT_TRUE(write_json_object(out, std::forward<Body>(body)));
    return out.str();
}

// Takes the first `limit` bytes, then fails.
class LimitedBuffer : public std::streambuf {
public:
    explicit LimitedBuffer(std::size_t limit) : limit_(limit) {}
    const std::string& taken() const { return taken_; }

protected:
    // The buffer sets up no put area, so every single character put lands here. Returning eof once
    // the limit is reached is what makes the ostream set its badbit.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || taken_.size() >= limit_) {
            return traits_type::eof();
        }
        taken_.push_back(traits_type::to_char_type(c));
        return c;
    }
    // Block writes take what still fits and report a short count, which ostream::write turns into
    // badbit. With a limit of 1000, 990 bytes taken and 50 offered, 10 are kept and 10 returned.
    // The subtraction cannot wrap, as neither override lets taken_ grow past limit_.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::size_t room = limit_ - taken_.size();
        const std::size_t take = std::min(room, static_cast<std::size_t>(count));
        taken_.append(text, take);
        return static_cast<std::streamsize>(take);
    }

private:
    std::size_t limit_;
    std::string taken_;
};

// A document big enough to pass through the buffer many times over.
void write_many(JsonObject& document) {
    // The numbers need 488,890 digits and 99,999 commas, so the document comes to 588,902 bytes
    // with its key and brackets.
    document.array("values", [](JsonArray& values) {
        for (std::uint64_t i = 0; i < 100'000; ++i) {
            values.value(i);
        }
    });
}

TEST(JsonWriterTest, WritesNestedScopesThatParseBack) {
    const std::string text = written([](JsonObject& document) {
        document.attribute("text", "plain");
        document.attribute("zero", std::uint64_t{0});
        document.attribute("max", std::numeric_limits<std::uint64_t>::max());
        document.attribute_number_text("ts", "12.345");
        document.attribute_boolean("yes", true);
        document.attribute_boolean("no", false);
        document.attribute_null("nothing");
        document.object("empty_object", [](JsonObject&) {});
        document.array("empty_array", [](JsonArray&) {});
        document.array("mixed", [](JsonArray& mixed) {
            mixed.value("a");
            mixed.value(std::uint64_t{7});
            mixed.object([](JsonObject& inner) { inner.attribute("k", "v"); });
            mixed.array([](JsonArray& inner) {
                // An empty scope comes first and a value follows it, so the comma after a closed
                // nested scope is tested too.
                inner.array([](JsonArray&) {});
                inner.value(std::uint64_t{1});
            });
        });
    });
    // In these initializer lists nlohmann/json makes an object of a list whose elements are all
    // pairs starting with a string, and an array of anything else. So {{"k", "v"}} is an object
    // and {json::array(), 1} an array. Objects compare without regard to key order.
    const json expected = {
        {"text", "plain"},
        {"zero", 0},
        {"max", std::numeric_limits<std::uint64_t>::max()},
        {"ts", 12.345},
        {"yes", true},
        {"no", false},
        {"nothing", nullptr},
        {"empty_object", json::object()},
        {"empty_array", json::array()},
        {"mixed", {"a", 7, {{"k", "v"}}, {json::array(), 1}}},
    };
    EXPECT_EQ(json::parse(text), expected) << text;
    EXPECT_EQ(written([](JsonObject&) {}), "{}");
}

TEST(JsonWriterTest, EscapesTextAndRepairsIllFormedUtf8) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;  // the text a parser reads back
    };
    // The controls need an explicit length, because the first byte is NUL and would end a C
    // string. "a\xFF" is split from "b" because b is a hex digit and would join the escape. The
    // truncated \xE2\x82 becomes one replacement character, not two, and a lone \xC3 must not
    // swallow the newline after it.
    const Case cases[] = {
        {"empty", "", ""},
        {"quote and backslash", R"(say "a\b")", R"(say "a\b")"},
        {"short escapes", "\b\f\n\r\t", "\b\f\n\r\t"},
        {"other controls", std::string_view("\x00\x01\x1F", 3), std::string_view("\x00\x01\x1F", 3)},
        {"delete and slash stay", "\x7F/", "\x7F/"},
        {"multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"ill-formed bytes", "a\xFF" "b\xE2\x82", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"control after ill-formed", "\xC3\n", "\xEF\xBF\xBD\n"},
    };
    for (const Case& c : cases) {
        // The same text serves as key and value, so both go through the escaping and repair.
        const std::string text = written([&](JsonObject& document) { document.attribute(c.text, c.text); });
        const json parsed = json::parse(text);
        ASSERT_EQ(parsed.size(), 1U) << c.name;
        EXPECT_EQ(parsed.begin().key(), c.expected) << c.name;
        EXPECT_EQ(parsed.begin().value(), c.expected) << c.name;
    }
    // Control characters use the short escapes where JSON has them.
    EXPECT_EQ(written([](JsonObject& document) { document.attribute("k", "\n\x01"); }), R"({"k":"\n\u0001"})");
}

TEST(JsonWriterTest, KeepsTextsLongerThanItsBufferWhole) {
    std::string text;
    // Each round adds six bytes, 300,000 in all, with two escapes and a two-byte character, so the
    // buffer fills at varying points within them.
    for (int i = 0; i < 50'000; ++i) {
        text += "ab\"\xC3\xA9\t";
    }
    const std::string document = written([&](JsonObject& object) { object.attribute("long", text); });
    EXPECT_EQ(json::parse(document).at("long"), text);

    const json many = json::parse(written(write_many));
    ASSERT_EQ(many.at("values").size(), 100'000U);
    EXPECT_EQ(many.at("values").back(), 99'999);
}

TEST(JsonWriterTest, WritesAFragmentAsItIsWhereverItIsUsed) {
    JsonFragment fragment;
    const std::string long_text(100'000, 'x');  // larger than the buffer: drained into the fragment's text
    const json document = json::parse(written([&](JsonObject& object) {
        object.attribute("unset", fragment);
        fragment.assign_object([&](JsonObject& inner) {
            inner.attribute("quote\"", "\xFF");
            inner.attribute("long", long_text);
        });
        object.attribute("first", fragment);
        object.attribute("second", fragment);
        // Assigning again must replace the old text, not append to it, and must leave the two
        // copies already written as they were.
        fragment.assign_object([](JsonObject& inner) { inner.attribute("n", std::uint64_t{1}); });
        object.attribute("reassigned", fragment);
    }));
    const json expected_fragment = {{"quote\"", "\xEF\xBF\xBD"}, {"long", long_text}};
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(document, (json{{"unset", json::object()},
                              {"first", expected_fragment},
                              {"second", expected_fragment},
                              {"reassigned", {{"n", 1}}}}));
}

TEST(JsonWriterTest, ReportsAStreamThatFailedBeforeOrWhileWriting) {
    std::ostringstream failed;
    failed.setstate(std::ios::failbit);
    bool body_ran = false;
    EXPECT_FALSE(write_json_object(failed, [&](JsonObject&) { body_ran = true; }));
    EXPECT_FALSE(body_ran);
    EXPECT_EQ(failed.str(), "");

    LimitedBuffer limited(1000);
    std::ostream short_stream(&limited);
    EXPECT_FALSE(write_json_object(short_stream, write_many));
    EXPECT_EQ(limited.taken().size(), 1000U);
    EXPECT_TRUE(limited.taken().starts_with(R"({"values":[0,1,2,)"));

    // A stream that throws for its failures fails the same way.
    LimitedBuffer throwing_buffer(10);
    std::ostream throwing(&throwing_buffer);
    throwing.exceptions(std::ios::badbit | std::ios::failbit);
    EXPECT_FALSE(write_json_object(throwing, write_many));
}

TEST(JsonWriterTest, LetsTheBodysOwnExceptionsThrough) {
    std::ostringstream out;
    // std::ios_base::failure itself derives from std::runtime_error, so a writer that caught the
    // base class to handle throwing streams would swallow this exception as well.
    EXPECT_THROW(write_json_object(out, [](JsonObject&) { throw std::runtime_error("body"); }), std::runtime_error);
}

}  // namespace
}  // namespace korv_view::detail
