// PNG decoding against ImageMagick's own decode of the same files.
#include <gtest/gtest.h>

#include "renderer/formats/image_decoder.h"
#include "renderer/packs/pack_test_support.h"

namespace RO64::test {
namespace {

const std::string kConvert = "/usr/bin/convert-im6.q16";

TEST(ImageDecoderTest, PngsDecodeAsImageMagickDecodesThem) {
    struct Case {
        const char* name;
        const char* make; // ImageMagick arguments before the output name
        // Chooses the depth of the reference dump. Comparing at 16 bits also suits an 8-bit
        // source: a sample v widens to v * 257, and the rounding below turns that back into
        // exactly v.
        bool sixteenBit;
    };
    const Case cases[] = {
        {"rgba8", "-size 33x17 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel PNG32:", false},
        {"rgba16",
         "-size 37x23 gradient:#123456-#fedcba -alpha set -channel A -fx 'j/h' +channel -depth 16 PNG64:",
         true},
        {"rgb16", "-size 21x19 gradient:#010203-#fffefd -depth 16 PNG48:", true},
        {"palette", "-size 20x20 gradient:red-green -colors 9 PNG8:", false},
        {"grey-alpha",
         "-size 19x7 gradient: -alpha set -channel A -fx 'i/w' +channel -define png:color-type=4 PNG:", true},
        {"grey", "-size 15x9 gradient: -colorspace Gray -depth 8 PNG:", false},
        {"interlaced", "-size 31x29 gradient:blue-yellow -alpha set -interlace PNG PNG32:", false},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path file = scratch / (std::string(c.name) + ".png");
        std::string make = c.make;
        // The arguments end in a format prefix such as "PNG32:", and the path must follow it
        // directly, without a space.
        run(kConvert + " " + make + file.string());
        std::string bytes = readFile(file);
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        std::string error;
        ASSERT_TRUE(decodeImageRGBA8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pixels,
                                     width, height, error))
            << error;
        // ImageMagick reduces 16-bit samples by truncation (and alpha through its opacity, upwards),
        // so the 16-bit samples are compared, each rounded to 8 bits.
        std::string expected = output(kConvert + " " + quoted(file) + " -depth " +
                                      (c.sixteenBit ? "16" : "8") + " -endian LSB rgba:-");
        if (c.sixteenBit) {
            std::string rounded(expected.size() / 2, '\0');
            for (size_t i = 0; i < rounded.size(); i++) {
                // The dump is little-endian, so the low byte comes first. The casts to uint8_t
                // keep bytes above 127 from being sign-extended where char is signed.
                uint32_t sample = uint8_t(expected[2 * i]) | uint32_t(uint8_t(expected[2 * i + 1])) << 8;
                // Adding half the divisor rounds to nearest: sample 255 gives (65025 + 32767) /
                // 65535 = 1, where truncation would give 0. The largest product still fits 32
                // bits.
                rounded[i] = char((sample * 255 + 32767) / 65535);
            }
            expected = rounded;
        }
        // Must stop the test on a difference, because std::mismatch below gets no end for the
        // expected bytes and would run past them.
        ASSERT_EQ(pixels.size(), expected.size());
        auto [ours, theirs] = std::mismatch(pixels.begin(), pixels.end(), expected.begin(),
                                            [](uint8_t a, char b) { return a == uint8_t(b); });
        // The message is evaluated only on failure, so the end iterators are not dereferenced when
        // all bytes match.
        EXPECT_TRUE(ours == pixels.end()) << "first difference at byte " << (ours - pixels.begin()) << ": "
                                          << int(*ours) << " against " << int(uint8_t(*theirs));
    }
}

TEST(ImageDecoderTest, DamagedImagesFailWithAReason) {
    ScratchFolder scratch;
    run(kConvert + " -size 16x16 gradient: PNG32:" + (scratch / "good.png").string());
    std::string bytes = readFile(scratch / "good.png");
    const std::string cut = bytes.substr(0, bytes.size() / 2);
    // Three kinds of damage: a real PNG cut in half, the start of a signature with nothing after
    // it, and text with no signature at all.
    for (const std::string& damaged : {cut, std::string("\x89PNG"), std::string("not an image")}) {
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        std::string error;
        EXPECT_FALSE(decodeImageRGBA8(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(),
                                      pixels, width, height, error));
        EXPECT_FALSE(error.empty());
    }
    // The undamaged bytes must still be recognised, which shows that the failures above come from
    // the damage.
    EXPECT_TRUE(isPngFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace
} // namespace RO64::test
