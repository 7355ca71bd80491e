/*
 * Covers how metadata values become text, which types are refused at compile time, how step kinds
 * print, and that a ProfileStep is an independent value. The rendering tests go through
 * profile_metadata, so they exercise both the concepts that choose a rendering and the rendering
 * itself.
 */
#include <korv_package/profile_step.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

namespace korv_package {
namespace {

using ::testing::ElementsAre;

TEST(ProfileMetadata, RendersTextUnchanged) {
    const std::string owned = "inner-block-3";
    const std::string_view borrowed = "0x80000";
    std::string movable = "moved";
    // The five calls vary the argument's type: literal, const string, view, string rvalue and
    // empty literal. Only the string rvalues are moved from; the others are copied, so `owned`
    // keeps its text.
    EXPECT_EQ(profile_metadata("role", "inner-block-3"), (ProfileMetadata{"role", "inner-block-3"}));
    EXPECT_EQ(profile_metadata("role", owned), (ProfileMetadata{"role", "inner-block-3"}));
    EXPECT_EQ(profile_metadata("address", borrowed), (ProfileMetadata{"address", "0x80000"}));
    EXPECT_EQ(profile_metadata(std::string("n"), std::move(movable)), (ProfileMetadata{"n", "moved"}));
    EXPECT_EQ(profile_metadata(std::string_view("input_0_tensor"), ""), (ProfileMetadata{"input_0_tensor", ""}));
}

// A literal decays to a non-null pointer, which converts to true, so a rendering chosen by
// convertibility to bool would turn "false" and "" into "true". MetadataBool asks for exactly
// bool, which sends literals down the text path.
TEST(ProfileMetadata, TextLiteralsNeverRenderAsBooleans) {
    EXPECT_EQ(profile_metadata("active", "false").value, "false");
    EXPECT_EQ(profile_metadata("active", "true").value, "true");
    EXPECT_EQ(profile_metadata("active", "yes").value, "yes");
    EXPECT_EQ(profile_metadata("active", "").value, "");
}

TEST(ProfileMetadata, RendersBooleans) {
    EXPECT_EQ(profile_metadata("active", true).value, "true");
    EXPECT_EQ(profile_metadata("active", false).value, "false");
}

template <class T>
std::string rendered(T value) {
    // `value` is an lvalue here, so the deduced type is a reference; the integer concept has to
    // strip it before testing.
    return profile_metadata("n", value).value;
}

TEST(ProfileMetadata, RendersUnsignedIntegersInDecimal) {
    struct Case {
        std::string rendered;
        std::string_view expected;
    };
    // The eight-bit 'A' must give "65", not a letter. The largest 64-bit value fills the whole
    // twenty-character buffer that render uses. The std::size_t maximum expects a 64-bit platform.
    const Case cases[] = {
        {rendered(std::uint8_t{0}), "0"},
        {rendered(std::uint8_t{6}), "6"},
        {rendered(std::uint8_t{255}), "255"},
        {rendered(std::uint8_t{'A'}), "65"},
        {rendered(std::uint16_t{65535}), "65535"},
        {rendered(std::uint32_t{0}), "0"},
        {rendered(std::uint32_t{32}), "32"},
        {rendered(std::numeric_limits<std::uint32_t>::max()), "4294967295"},
        {rendered(std::uint64_t{0}), "0"},
        {rendered(std::uint64_t{4096}), "4096"},
        {rendered(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {rendered(std::size_t{11}), "11"},
        {rendered(std::size_t{1023}), "1023"},
        {rendered(std::size_t{2147483648}), "2147483648"},
        {rendered(std::numeric_limits<std::size_t>::max()), "18446744073709551615"},
        {rendered(1ULL), "1"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
    }
}

// These are compile-time checks: a violation stops the build, and the test body does nothing when
// run.
TEST(ProfileMetadata, RejectsValuesWithoutARendering) {
    static_assert(!MetadataValue<int>, "signed integers have no rendering");
    static_assert(!MetadataValue<char>, "a char is neither text nor a number");
    static_assert(!MetadataValue<double>);
    // Since C++23 std::string_view cannot be constructed from nullptr, so nullptr does not pass as
    // text.
    static_assert(!MetadataValue<std::nullptr_t>);
    static_assert(MetadataValue<std::uint8_t> && MetadataValue<const char (&)[3]>);
}

TEST(ProfileStepKind, DebugTextIsTheVariantName) {
    EXPECT_EQ(to_string(ProfileStepKind::Exchange), "Exchange");
    EXPECT_EQ(to_string(ProfileStepKind::Compute), "Compute");
    EXPECT_EQ(to_string(ProfileStepKind::Synchronization), "Synchronization");
    EXPECT_EQ(to_string(ProfileStepKind::Idle), "Idle");
    std::ostringstream out;
    out << ProfileStepKind::Synchronization << ',' << ProfileStepKind::Idle;
    EXPECT_EQ(out.str(), "Synchronization,Idle");
    // GoogleTest prints through operator<<, so failed expectations show the kind's name.
    EXPECT_EQ(::testing::PrintToString(ProfileStepKind::Compute), "Compute");
}

TEST(ProfileStep, CopiesDeeplyAndKeepsRepeatedNames) {
    const ProfileStep original{.local_index = 1,
                               .phase = 2,
                               .epoch = 0,
                               .operation = "op",
                               .kind = ProfileStepKind::Compute,
                               .kernel = "k",
                               .metadata = {{"next_kernel", "a"}, {"next_kernel", "b"}}};
    ProfileStep copy = original;
    EXPECT_EQ(copy, original);
    EXPECT_THAT(copy.metadata, ElementsAre(ProfileMetadata{"next_kernel", "a"}, ProfileMetadata{"next_kernel", "b"}));
    // Both edits touch only the copy's list; the checks below would fail if the two steps shared
    // their metadata.
    copy.metadata[0].value = "changed";
    copy.metadata.push_back({"extra", ""});
    EXPECT_EQ(original.metadata.size(), 2U);
    EXPECT_EQ(original.metadata[0].value, "a");
}

}  // namespace
}  // namespace korv_package
