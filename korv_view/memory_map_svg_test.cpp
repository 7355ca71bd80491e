/*
 * Builds small memory profiles in code, has write_memory_map_svg turn them into SVG text, parses
 * that text with pugixml and checks the result through XPath queries. Most tests share
 * small_board, whose tile order, peaks and lifetimes are chosen so that sorting, ties, overflow of
 * the window and odd regions show up in the picture. The path is profile to svg_of to parsed to a
 * query; nodes found by a query point into the parsed document, which has to outlive them. The
 * last test goes another way and hands the writer streams that fail, comparing the error it
 * returns.
 */
#include <korv_testing/result_matchers.hpp>
#include <korv_view/memory_map.hpp>

#include <pugixml.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view::memory_map_svg_test {
namespace {

using korv_package::memory_profile::MemoryProfile;
using korv_package::memory_profile::MemoryRegion;
using korv_package::memory_profile::TileMemory;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// As live_until this stands for a region with no end; the hover text then reads "to the end".
constexpr std::size_t to_the_end = std::numeric_limits<std::size_t>::max();
// U+FFFD, the replacement character, in UTF-8: what the tests expect in place of bytes or
// characters that XML cannot carry.
constexpr std::string_view fffd = "\xEF\xBF\xBD";

// Nothing is checked here, so tests can ask for impossible regions such as one that ends before it
// begins. The tensor is 7 throughout, which the hover text test relies on.
MemoryRegion region(std::uint32_t address, std::uint32_t size, std::size_t live_from, std::size_t live_until,
                    std::string name = "r", std::string category = "home") {
    // Designated initializers have to follow the declaration order of MemoryRegion, hence category
    // before name although the parameters come the other way round.
    return {.address = address, .size = size, .category = std::move(category), .name = std::move(name),
            .tensor = {7}, .live_from = live_from, .live_until = live_until};
}

// Six tiles with peaks 1024, 4096, 6144 (more than the window), 0, 1024 and
// 512; physical numbers out of logical order.
MemoryProfile small_board() {
    constexpr std::uint32_t base = 0x4c000;
    // The window runs from 0x4c000 to 0x4d000. Tile 1 reaches 0x800 + 0x800 = 4096 bytes while
    // both regions are live, at moments 2 and 3, which fills the window exactly without passing
    // it. Tile 5 peaks at 512 at moment 2; its third region ends before it begins and its fourth
    // has no bytes, so neither adds to a peak, yet both are still expected in the drawing.
    return {.memory_base = base,
            .memory_size = 0x1000,
            .tiles = {
                TileMemory{.logical_tile = 0, .physical_tile = 9, .regions = {region(base, 0x400, 0, 4)}},
                TileMemory{.logical_tile = 1, .physical_tile = 3,
                           .regions = {region(base, 0x800, 0, 4), region(base + 0x800, 0x800, 2, 6, "w", "exchange_staging")}},
                TileMemory{.logical_tile = 2, .physical_tile = 7, .regions = {region(base, 0x1800, 0, 2)}},
                TileMemory{.logical_tile = 3, .physical_tile = 1, .regions = {}},
                TileMemory{.logical_tile = 4, .physical_tile = 12, .regions = {region(base + 0x100, 0x400, 1, 3)}},
                TileMemory{.logical_tile = 5, .physical_tile = 0,
                           .regions = {region(base, 0x100, 0, 3, "a", "home"), region(base + 0x100, 0x100, 2, to_the_end),
                                       region(base + 0x200, 0x100, 6, 1), region(base + 0x300, 0, 1, 2)}},
            }};
}

// EXPECT rather than ASSERT, because ASSERT needs a function returning void; after a failed write
// the text so far is still returned.
std::string svg_of(const MemoryProfile& profile, const MemoryMapOptions& options = {}) {
    std::ostringstream out;
    EXPECT_THAT(write_memory_map_svg(profile, out, options), Succeeded());
    return out.str();
}

// Parses `svg`, failing the test unless it is well-formed.
std::unique_ptr<pugi::xml_document> parsed(const std::string& svg) {
    // Node handles point into the document, so the caller has to keep this pointer for as long as
    // it uses them.
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = document->load_string(svg.c_str());
    EXPECT_TRUE(result) << result.description() << " at byte " << result.offset;
    return document;
}

// The tests compare this list in order, so it checks the order of the charts as well as the
// choice. A chart without an id gives an empty string.
std::vector<std::string> detail_ids(const pugi::xml_document& document) {
    std::vector<std::string> ids;
    for (const pugi::xpath_node& chart : document.select_nodes("//g[@class='detail']")) {
        ids.emplace_back(chart.node().attribute("id").value());
    }
    return ids;
}

// A shape's hover text is its title child. A null node or a missing title gives an empty string,
// so a query that found nothing ends in a failed comparison and not in a crash.
std::string title_of(const pugi::xml_node& shape) { return shape.child("title").text().get(); }

TEST(MemoryMapSvgTest, SelfContainedSvgWithOneOverviewCellPerTileInPhysicalOrder) {
    const auto document = parsed(svg_of(small_board()));
    const pugi::xml_node svg = document->child("svg");
    EXPECT_STREQ(svg.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
    EXPECT_STREQ(svg.attribute("version").value(), "1.1");
    // Self-contained means no scripts, no images and no links: searching for "href" anywhere in
    // the attribute name also catches a prefixed form such as xlink:href.
    for (const pugi::xpath_node& node : document->select_nodes("//*")) {
        EXPECT_STRNE(node.node().name(), "script");
        EXPECT_STRNE(node.node().name(), "image");
        for (const pugi::xml_attribute& attribute : node.node().attributes()) {
            EXPECT_EQ(std::string_view(attribute.name()).find("href"), std::string_view::npos) << attribute.name();
        }
    }

    std::vector<std::string> first_lines;
    std::vector<std::string> classes;
    for (const pugi::xpath_node& cell : document->select_nodes("//g[@class='overview']/rect")) {
        const std::string title = title_of(cell.node());
        // Without a newline find gives npos, and substr then keeps the whole title.
        first_lines.push_back(title.substr(0, title.find('\n')));
        classes.emplace_back(cell.node().attribute("class").value());
    }
    // Physical numbers 0, 1, 3, 7, 9, 12 belong to logical tiles 5, 3, 1, 2, 0, 4. In the classes
    // below, tile 1 is not over because its peak equals the window.
    EXPECT_THAT(first_lines, ElementsAreArray({"logical tile 5, physical tile 0", "logical tile 3, physical tile 1",
                                               "logical tile 1, physical tile 3", "logical tile 2, physical tile 7",
                                               "logical tile 0, physical tile 9", "logical tile 4, physical tile 12"}));
    // The four fullest are drawn in detail; only logical tile 2 is over the window.
    EXPECT_THAT(classes, ElementsAreArray({"tile", "tile", "tile chosen", "tile over chosen", "tile chosen", "tile chosen"}));
    // The predicate compares the whole class attribute, so the order of the three words matters.
    // 6144 of 4096 bytes is 150.0%.
    const auto over = document->select_node("//g[@class='overview']/rect[@class='tile over chosen']");
    EXPECT_THAT(title_of(over.node()), ::testing::HasSubstr("peak live: 6144 bytes (150.0% of the window)"));
}

TEST(MemoryMapSvgTest, DrawsTheChosenTilesWithOneRectanglePerRegion) {
    struct Case {
        std::string_view name;
        // Left empty, the writer makes its own choice of tiles.
        std::vector<std::uint16_t> detail_tiles;
        std::vector<std::string> expected_ids;
    };
    // By default tile 2 leads with 6144, then tile 1 with 4096, then tiles 0 and 4 tie at 1024. In
    // the named case the second 5 is dropped, and tile 3 gets a chart although it has no regions.
    const Case cases[] = {
        {"default: the four highest peaks, ties to the lower logical tile", {},
         {"detail-tile-2", "detail-tile-1", "detail-tile-0", "detail-tile-4"}},
        {"named: in the order given, each once", {5, 3, 5, 0}, {"detail-tile-5", "detail-tile-3", "detail-tile-0"}},
    };
    const MemoryProfile profile = small_board();
    for (const Case& c : cases) {
        const auto document = parsed(svg_of(profile, {.detail_tiles = c.detail_tiles}));
        EXPECT_THAT(detail_ids(*document), ElementsAreArray(c.expected_ids)) << c.name;
        for (const TileMemory& tile : profile.tiles) {
            const std::string chart = "//g[@id='detail-tile-" + std::to_string(tile.logical_tile) + "']";
            if (document->select_node(chart.c_str())) {
                // Regions that are empty or never live count too: tile 5 needs four rectangles
                // although two of its regions are never live with any bytes.
                EXPECT_EQ(document->select_nodes((chart + "/g[@class='regions']/rect").c_str()).size(), tile.regions.size())
                    << c.name << ", logical tile " << tile.logical_tile;
            }
        }
    }
}

TEST(MemoryMapSvgTest, DefaultDrawsEveryTileOfASmallProfile) {
    MemoryProfile profile = small_board();
    // Leaves logical tiles 0 and 1, fewer than the default of four; tile 1 still comes first by
    // its higher peak.
    profile.tiles.resize(2);
    EXPECT_THAT(detail_ids(*parsed(svg_of(profile))), ElementsAreArray({"detail-tile-1", "detail-tile-0"}));
}

TEST(MemoryMapSvgTest, HostileNamesAndCategoriesSurviveInTheHoverText) {
    // The literal "&amp;" has to come back as those five characters, so the writer must escape its
    // ampersand again.
    const std::string name = std::string("<script>&amp;\"quoted\" 'single' \x01\x1B tab\t cr\r ]]> \xFF\xC0 \xEF\xBF\xBE end");
    // The two control characters and the two stray bytes become one replacement each. The last
    // sequence is well-formed UTF-8 for U+FFFE, which XML 1.0 excludes, so its three bytes become
    // one. The carriage return survives parsing only as a character reference, since a raw one is
    // read as a newline.
    const std::string repaired_name = "<script>&amp;\"quoted\" 'single' " + std::string(fffd) + std::string(fffd) +
                                      " tab\t cr\r ]]> " + std::string(fffd) + std::string(fffd) + " " +
                                      std::string(fffd) + " end";
    // The first two bytes of a three-byte sequence, replaced together by one character.
    const std::string category = "</g>&\xE2\x82";
    const std::string repaired_category = "</g>&" + std::string(fffd);
    MemoryProfile profile = small_board();
    profile.tiles[5].regions[0].name = name;
    profile.tiles[5].regions[0].category = category;

    // The query's first rectangle has to be region 0, the one renamed above, so this also relies
    // on regions being drawn in profile order.
    const auto document = parsed(svg_of(profile, {.detail_tiles = {5}}));
    const auto rect = document->select_node("//g[@id='detail-tile-5']/g[@class='regions']/rect");
    ASSERT_TRUE(rect);
    EXPECT_THAT(title_of(rect.node()),
                StartsWith(repaired_name + "\ncategory: " + repaired_category + "\naddress 0x4c000 to 0x4c100, 256 bytes\n"
                           "tensor 7\nlive [0, 3)"));
    // The legend has to show the category as a text element of its own, repaired in the same way.
    bool in_legend = false;
    for (const pugi::xpath_node& text : document->select_nodes("//text")) {
        in_legend = in_legend || text.node().text().get() == repaired_category;
    }
    EXPECT_TRUE(in_legend);
}

// A missing attribute reads as 0, so a rectangle without a width or height fails the size check
// below.
double number(const pugi::xml_node& node, const char* attribute) { return node.attribute(attribute).as_double(); }

TEST(MemoryMapSvgTest, RegionsLiveToTheEndReachTheRightEdge) {
    const auto document = parsed(svg_of(small_board(), {.detail_tiles = {5}}));
    const pugi::xml_node plot = document->select_node("//g[@id='detail-tile-5']/rect[@class='plot']").node();
    const double right_edge = number(plot, "x") + number(plot, "width");
    std::size_t to_the_end_regions = 0;
    for (const pugi::xpath_node& rect : document->select_nodes("//g[@id='detail-tile-5']/g[@class='regions']/rect")) {
        if (title_of(rect.node()).find("to the end") != std::string::npos) {
            ++to_the_end_regions;
            // Coordinates have been printed and read back, so they are compared within a
            // tolerance.
            EXPECT_NEAR(number(rect.node(), "x") + number(rect.node(), "width"), right_edge, 0.01);
        } else {
            EXPECT_LT(number(rect.node(), "x") + number(rect.node(), "width"), right_edge);
        }
    }
    // Of tile 5's regions just the second has no end. The count also catches a query that found
    // nothing, where the loop would check nothing.
    EXPECT_EQ(to_the_end_regions, 1U);
}

// Every number in the document is finite, and every shape has a size.
void expect_finite_geometry(const pugi::xml_document& document, std::string_view name) {
    for (const pugi::xpath_node& node : document.select_nodes("//*")) {
        for (const pugi::xml_attribute& attribute : node.node().attributes()) {
            // Searches the printed text, so an id or class containing "inf" or "nan" would fail
            // too. Hover text is not searched.
            const std::string_view value = attribute.value();
            EXPECT_EQ(value.find("nan"), std::string_view::npos) << name;
            EXPECT_EQ(value.find("inf"), std::string_view::npos) << name;
        }
        if (std::string_view(node.node().name()) == "rect") {
            EXPECT_GT(number(node.node(), "width"), 0) << name;
            EXPECT_GT(number(node.node(), "height"), 0) << name;
        }
    }
}

TEST(MemoryMapSvgTest, EdgeCasesDrawWithFiniteGeometry) {
    struct Case {
        std::string_view name;
        MemoryProfile profile;
    };
    // In turn: no bytes and no lifetime at address 0; an end address of 0x1FFFFFFFE, past 32 bits;
    // one moment of life at the far end of the range; an end before the beginning; and live
    // throughout.
    const std::vector<MemoryRegion> odd_regions = {
        region(0, 0, 0, 0),
        region(0xFFFFFFFF, 0xFFFFFFFF, to_the_end, to_the_end),
        region(0x10, 0x10, to_the_end - 1, to_the_end),
        region(0x20, 0x10, 9, 3),
        region(0x4c000, 0x10, 0, to_the_end),
    };
    // The zero window puts a zero under any share of it, and the last window ends at 0x1FFFFEFFF,
    // which does not fit 32 bits.
    const Case cases[] = {
        {"no tiles", {.memory_base = 0x4c000, .memory_size = 0x9c000, .tiles = {}}},
        {"a tile without regions", {.memory_base = 0x4c000, .memory_size = 0x9c000, .tiles = {{.logical_tile = 0, .physical_tile = 0, .regions = {}}}}},
        {"a window of zero bytes", {.memory_base = 0x4c000, .memory_size = 0, .tiles = {{.logical_tile = 0, .physical_tile = 0, .regions = odd_regions}}}},
        {"extreme lifetimes and addresses", {.memory_base = 0xFFFFF000, .memory_size = 0xFFFFFFFF, .tiles = {{.logical_tile = 65535, .physical_tile = 65535, .regions = odd_regions}}}},
    };
    for (const Case& c : cases) {
        const auto document = parsed(svg_of(c.profile));
        expect_finite_geometry(*document, c.name);
        for (const TileMemory& tile : c.profile.tiles) {
            const std::string regions = "//g[@id='detail-tile-" + std::to_string(tile.logical_tile) + "']/g[@class='regions']/rect";
            EXPECT_EQ(document->select_nodes(regions.c_str()).size(), tile.regions.size()) << c.name;
        }
    }
}

// Takes the first `limit` bytes, then fails.
class LimitedBuffer : public std::streambuf {
public:
    // No put area is set, so single characters go to overflow and blocks to xsputn, and both count
    // against the same limit.
    explicit LimitedBuffer(std::size_t limit) : limit_(limit) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || taken_ >= limit_) {
            return traits_type::eof();
        }
        ++taken_;
        return c;
    }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override {
        // The subtraction cannot wrap, since both functions keep taken_ at or below limit_. A
        // count shorter than asked for tells the stream that the write failed.
        const std::size_t take = std::min(limit_ - taken_, static_cast<std::size_t>(count));
        taken_ += take;
        return static_cast<std::streamsize>(take);
    }

private:
    std::size_t limit_;
    std::size_t taken_ = 0;
};

TEST(MemoryMapSvgTest, ErrorsComeBeforeTheFirstByteOrFromTheStream) {
    const MemoryProfile profile = small_board();
    std::ostringstream out;
    // Both 9 and 7 are unknown as logical tiles, and the first is the one reported. They do exist
    // as physical numbers, so a lookup by the wrong number would be noticed.
    EXPECT_THAT(write_memory_map_svg(profile, out, {.detail_tiles = {1, 9, 7}}),
                IsErrorWithMessage("logical tile 9 is not in the memory profile"));
    EXPECT_TRUE(out.str().empty());

    std::ostringstream failed;
    failed.setstate(std::ios_base::failbit);
    EXPECT_THAT(write_memory_map_svg(profile, failed), IsErrorWithMessage("memory map output failed"));

    // The document is longer than 100 bytes, so the stream fails partway. In the second round the
    // stream throws, and the writer has to turn that into the same error instead of letting it
    // escape.
    for (const bool throws : {false, true}) {
        LimitedBuffer buffer(100);
        std::ostream limited(&buffer);
        if (throws) {
            limited.exceptions(std::ios_base::badbit | std::ios_base::failbit);
        }
        EXPECT_THAT(write_memory_map_svg(profile, limited), IsErrorWithMessage("memory map output failed")) << throws;
    }
}

}  // namespace
}  // namespace korv_view::memory_map_svg_test
