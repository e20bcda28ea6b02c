// Function words viewed in an image: a moved context keeps its views, a copied one owns its words, and
// changing a view leaves the image alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "recompiler/context.h"

namespace {

using Recompiler::FunctionWords;

TEST(FunctionWords, ViewsSurviveMovesAndCopiesOwn) {
    Recompiler::Context context;
    context.rom = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03};
    Recompiler::Function function;
    function.words = FunctionWords::view(reinterpret_cast<const uint32_t*>(context.rom.data() + 4), 2);
    context.add_function(std::move(function));
    const std::vector<uint32_t> expected(context.functions[0].words.begin(),
                                         context.functions[0].words.end());

    // Moving the context moves its image with its bytes in place: the view still reads them.
    Recompiler::Context moved = std::move(context);
    EXPECT_TRUE(moved.functions[0].words.is_view());
    EXPECT_EQ(std::vector<uint32_t>(moved.functions[0].words.begin(), moved.functions[0].words.end()),
              expected);

    // A copy owns its words, so it outlives the image it was copied from.
    Recompiler::Context copied;
    {
        Recompiler::Context source = std::move(moved);
        copied = source;
        Recompiler::Context constructed(source);
        EXPECT_FALSE(constructed.functions[0].words.is_view());
    }
    EXPECT_FALSE(copied.functions[0].words.is_view());
    EXPECT_EQ(std::vector<uint32_t>(copied.functions[0].words.begin(), copied.functions[0].words.end()),
              expected);
    EXPECT_EQ(copied.functions[0].end(), 8u);
}

TEST(FunctionWords, ChangingAViewCopiesItFirst) {
    std::vector<uint32_t> image = {1, 2, 3, 4};
    struct Case {
        const char* name;
        void (*change)(FunctionWords&);
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"set", [](FunctionWords& w) { w.set(0, 9); }, {9, 3}},
        {"push_back", [](FunctionWords& w) { w.push_back(9); }, {2, 3, 9}},
        {"insert at the front",
         [](FunctionWords& w) {
             w.insert(w.begin(), {8, 9});
         },
         {8, 9, 2, 3}},
        {"resize", [](FunctionWords& w) { w.resize(1); }, {2}},
        {"assign", [](FunctionWords& w) { w = {7}; }, {7}},
        {"clear", [](FunctionWords& w) { w.clear(); }, {}},
    };
    for (const Case& c : cases) {
        FunctionWords words = FunctionWords::view(image.data() + 1, 2);
        c.change(words);
        EXPECT_FALSE(words.is_view()) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.end()), c.words) << c.name;
        EXPECT_EQ(image, (std::vector<uint32_t>{1, 2, 3, 4})) << c.name;
    }
}

} // namespace
