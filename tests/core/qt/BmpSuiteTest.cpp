// The BMP reader against the BMP Suite images kept in tests/data/bmpsuite: good
// files must decode to their reference pictures, pinned here as digests; bad
// files must be refused; questionable ones may go either way, as listed.
#include "Error.h"
#include "image/BmpCodec.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace mozek;

namespace {

// The table names its files relative to this folder, with a forward slash after the subfolder.
const fs::path SuiteDir = fs::path(MOZEK_TEST_DATA_DIR) / "bmpsuite";

// The outcome decides which other fields of a row are filled: Matches needs a reference and a
// digest, while the other two leave both null.
enum Outcome {
    Matches, // decodes to the reference picture
    Decodes, // decodes; no reference shows it as we decode it
    Refused, // "Bitmap image is not valid"
};

// One row of the table. Only the digest is compared; the reference name serves the failure
// message. Files that store one picture in different ways share a digest, as g/pal8.bmp and
// g/pal8topdown.bmp do.
struct Expected {
    const char* file;
    Outcome outcome;
    const char* reference; // the suite's reference picture the digest was taken from
    const char* digest;    // PictureDigest of that picture
};

// SHA-256 of width and height (32-bit little-endian), then of every pixel as
// 0xAARRGGBB, little-endian, rows top-down. A fully transparent pixel counts as
// 0: its colour cannot be seen, and the references store arbitrary colours there.
const Expected Suite[] = {
    {"g/pal1.bmp", Matches, "pal1", "4829960277950593466c1b1ee13ed452b13c55bfdc4151fa7d2e8e0f4318f896"},
    {"g/pal1bg.bmp", Matches, "pal1bg", "b42329bc2f6ef5fc66f2261a2d495b83151ed8b3f1989e877f077ae27c59ca6b"},
    {"g/pal1wb.bmp", Matches, "pal1", "4829960277950593466c1b1ee13ed452b13c55bfdc4151fa7d2e8e0f4318f896"},
    {"g/pal4.bmp", Matches, "pal4", "689a8960a72fb94669ebbf140bb5891b5ddf649dc815cd4ce621dc849931b1bb"},
    {"g/pal4gs.bmp", Matches, "pal4gs", "24fb26436b1ef74dc8c34b7981b465c0579ab25ffb6cd67838feaebefba21606"},
    {"g/pal4rle.bmp", Matches, "pal4", "689a8960a72fb94669ebbf140bb5891b5ddf649dc815cd4ce621dc849931b1bb"},
    {"g/pal8.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"g/pal8-0.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"g/pal8gs.bmp", Matches, "pal8gs", "516fb3543f93b131d9360aa8024bb27c5909dba33252cadbed06ce139abd2d78"},
    {"g/pal8nonsquare.bmp", Matches, "pal8nonsquare-e", "7e58c2c1168d75277dcfa7cd84bd6fc3d3f3476efcd2aacef98578bac2b0c168"},
    {"g/pal8os2.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"g/pal8rle.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"g/pal8topdown.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"g/pal8v4.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"g/pal8v5.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"g/pal8w124.bmp", Matches, "pal8w124", "ede8bd4104a45bf4d698d77be954a91548be0b50c474ffc841669801050c3c9b"},
    {"g/pal8w125.bmp", Matches, "pal8w125", "07a159ae2b537ac7a54878f5adaa1e4b07de3ec26d9814efb85bb20d716bd311"},
    {"g/pal8w126.bmp", Matches, "pal8w126", "48bd1087ef0bcf5eefa55f2887027d5463e668f1dab47f802d139cc5881a41fb"},
    {"g/rgb16.bmp", Matches, "rgb16", "576c7eda5fa4b2889084974b58dc95aa1d3f2c5db9defcee8440dd66199b3f0f"},
    {"g/rgb16-565.bmp", Matches, "rgb16-565", "bedf92958af4963e0b77af24e5d3f2ebdc84b77b4358b77521acbc1c825047b6"},
    {"g/rgb16-565pal.bmp", Matches, "rgb16-565", "bedf92958af4963e0b77af24e5d3f2ebdc84b77b4358b77521acbc1c825047b6"},
    {"g/rgb16bfdef.bmp", Matches, "rgb16", "576c7eda5fa4b2889084974b58dc95aa1d3f2c5db9defcee8440dd66199b3f0f"},
    {"g/rgb24.bmp", Matches, "rgb24", "2ed42d8d7c4ac1a3257d489c0373f1024819cec11f73d7356d9f1d487c72d40b"},
    {"g/rgb24pal.bmp", Matches, "rgb24", "2ed42d8d7c4ac1a3257d489c0373f1024819cec11f73d7356d9f1d487c72d40b"},
    {"g/rgb32.bmp", Matches, "rgb24", "2ed42d8d7c4ac1a3257d489c0373f1024819cec11f73d7356d9f1d487c72d40b"},
    {"g/rgb32bf.bmp", Matches, "rgb24", "2ed42d8d7c4ac1a3257d489c0373f1024819cec11f73d7356d9f1d487c72d40b"},
    {"g/rgb32bfdef.bmp", Matches, "rgb24", "2ed42d8d7c4ac1a3257d489c0373f1024819cec11f73d7356d9f1d487c72d40b"},
    {"q/pal1huffmsb.bmp", Refused, nullptr, nullptr}, // OS/2 Huffman 1D
    {"q/pal1p1.bmp", Matches, "pal1p1", "7e0ca2d60b163a03e1ec84152a8a77d5498a65f1630a841a01401905d1fa7bb0"},
    {"q/pal2.bmp", Matches, "pal2", "5e2d4ca6e99e11c3ffcad1f4bc30d79c9c037626b88b1c05b5a4cebce9e1d3f9"},
    {"q/pal2color.bmp", Matches, "pal2color", "9b40d0fffa78692ce5421e51940e61fcd1610833f7b201f3441081c8938a593c"},
    {"q/pal4rlecut.bmp", Matches, "pal4rlecut-0", "a1164722734b4b9331730cfeccc0b20d957478503959d5b97c8beaff2579dde4"},
    {"q/pal4rletrns.bmp", Matches, "pal4rletrns-0", "3c02648cbee2a2409370c359f0e850ce22775d62510a612ee77ad702c653ea8c"},
    {"q/pal8offs.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"q/pal8os2-hs.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"q/pal8os2-sz.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"q/pal8os2sp.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"q/pal8os2v2.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"q/pal8os2v2-16.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"q/pal8os2v2-40sz.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"q/pal8os2v2-sz.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"q/pal8oversizepal.bmp", Matches, "pal8", "65079f30c18afa8789ad56584bac3f5ddefaa3d2e8c449e4312ea1350093b346"},
    {"q/pal8rlecut.bmp", Matches, "pal8rlecut-0", "f04f07388d209dadb23c325016bf9ca0ca41d936c26f9403d1dd22f34f3f0007"},
    {"q/pal8rletrns.bmp", Matches, "pal8rletrns-0", "9e52f87aefd09e5945be5595ca07d5843ccb2af15024e3d09e1e14099ed195fc"},
    {"q/rgb16-231.bmp", Matches, "rgb16-231", "edd3ad7881ea6c91b8ae83f520068fbc0be2f87e6a1dbd836b3607679afeb90c"},
    {"q/rgb16-3103.bmp", Matches, "rgb16-3103", "ab62fc2105cf93ab2ae31ef604d8207b5106aded4897abb97b04f6e4d6e0de08"},
    {"q/rgb16faketrns.bmp", Matches, "rgb16", "576c7eda5fa4b2889084974b58dc95aa1d3f2c5db9defcee8440dd66199b3f0f"},
    {"q/rgb24jpeg.bmp", Refused, nullptr, nullptr}, // JPEG inside
    {"q/rgb24largepal.bmp", Matches, "rgb24", "2ed42d8d7c4ac1a3257d489c0373f1024819cec11f73d7356d9f1d487c72d40b"},
    {"q/rgb24png.bmp", Refused, nullptr, nullptr}, // PNG inside
    {"q/rgb24rle24.bmp", Refused, nullptr, nullptr}, // OS/2 RLE24
    {"q/rgb32-111110.bmp", Decodes, nullptr, nullptr}, // its 11-bit channels round one step off the reference in places
    {"q/rgb32-7187.bmp", Matches, "rgb32-7187", "8ac06641d77de267b0b59fd1d7b6a75347f3f36d18670418ffe9c042762bb3e5"},
    {"q/rgb32-xbgr.bmp", Matches, "rgb24", "2ed42d8d7c4ac1a3257d489c0373f1024819cec11f73d7356d9f1d487c72d40b"},
    {"q/rgb32fakealpha.bmp", Matches, "rgb24", "2ed42d8d7c4ac1a3257d489c0373f1024819cec11f73d7356d9f1d487c72d40b"},
    {"q/rgb32h52.bmp", Matches, "rgb24", "2ed42d8d7c4ac1a3257d489c0373f1024819cec11f73d7356d9f1d487c72d40b"},
    {"q/rgba16-1924.bmp", Matches, "rgba16-1924", "e306aa20343ca4afb76ced3f0c92339730073c4a3c3bcc4584962c794a3d7501"},
    {"q/rgba16-4444.bmp", Matches, "rgba16-4444", "0fc6342a04f4c0093d3b98c32ef89d00c57591fadfd2678ae636d86dfe64a19c"},
    {"q/rgba16-5551.bmp", Matches, "rgba16-5551", "94708721bc6fdc45312c84e33b375ea6708bc73914243246ca699c2cfeb2b821"},
    {"q/rgba32-1.bmp", Matches, "rgba32", "60239a29b5164dbb8aa15469f8fbbb7d5e55269168002ab9f1fa65d8801be72b"},
    {"q/rgba32-1010102.bmp", Matches, "rgba32-1010102", "8f980f60e981103fedea1f6f6697ffed34b2d87687d52e4083b685f6509f6a08"},
    {"q/rgba32-2.bmp", Matches, "rgba32", "60239a29b5164dbb8aa15469f8fbbb7d5e55269168002ab9f1fa65d8801be72b"},
    {"q/rgba32-61754.bmp", Matches, "rgba32-61754", "ea43d30390b2018313efda8bebe821fe3a9065ac5785c9502e35eb35465d30fe"},
    {"q/rgba32-81284.bmp", Matches, "rgba32-81284", "13de0299fff730e83686541f2344c6b0a27a797d90e3924fb517a708e0b4be46"},
    {"q/rgba32abf.bmp", Matches, "rgba32", "60239a29b5164dbb8aa15469f8fbbb7d5e55269168002ab9f1fa65d8801be72b"},
    {"q/rgba32h56.bmp", Matches, "rgba32", "60239a29b5164dbb8aa15469f8fbbb7d5e55269168002ab9f1fa65d8801be72b"},
    {"q/rgba64.bmp", Refused, nullptr, nullptr}, // 64 bits per pixel
    {"b/badbitcount.bmp", Refused, nullptr, nullptr},
    {"b/badbitssize.bmp", Refused, nullptr, nullptr},
    {"b/baddens1.bmp", Refused, nullptr, nullptr},
    {"b/baddens2.bmp", Refused, nullptr, nullptr},
    {"b/badfilesize.bmp", Refused, nullptr, nullptr},
    {"b/badheadersize.bmp", Refused, nullptr, nullptr},
    {"b/badpalettesize.bmp", Refused, nullptr, nullptr},
    {"b/badplanes.bmp", Refused, nullptr, nullptr},
    {"b/badrle.bmp", Refused, nullptr, nullptr},
    {"b/badrle4.bmp", Refused, nullptr, nullptr},
    {"b/badrle4bis.bmp", Refused, nullptr, nullptr},
    {"b/badrle4ter.bmp", Refused, nullptr, nullptr},
    {"b/badrlebis.bmp", Refused, nullptr, nullptr},
    {"b/badrleter.bmp", Refused, nullptr, nullptr},
    {"b/badwidth.bmp", Refused, nullptr, nullptr},
    {"b/pal8badindex.bmp", Refused, nullptr, nullptr},
    {"b/reallybig.bmp", Refused, nullptr, nullptr},
    {"b/rgb16-880.bmp", Refused, nullptr, nullptr},
    {"b/rletopdown.bmp", Refused, nullptr, nullptr},
    {"b/shortfile.bmp", Refused, nullptr, nullptr},
};

// GoogleTest finds this function through the namespace of Expected, so it has to stay beside the
// type. Without it a parameter would be printed as raw bytes, pointers included, and those can
// change from run to run.
void PrintTo(const Expected& e, std::ostream* os)
{
    *os << e.file;
}

// Reduces a decoded picture to one string, so that no reference pictures have to be loaded. The
// size goes in first, because a 2 x 3 and a 3 x 2 picture with the same run of pixels would
// otherwise give the same digest. A 127 x 64 picture feeds 4 x (2 + 8128) = 32520 bytes to the
// hash.
std::string PictureDigest(const Bitmap& b)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Splits the value by shifts instead of copying its memory, so the digest does not depend on
    // the byte order of the machine. 0xFF102030 goes in as 30 20 10 FF.
    auto put = [&hash](uint32_t v) {
        const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        hash.addData(QByteArrayView(bytes, 4));
    };
    put(uint32_t(b.width()));
    put(uint32_t(b.height()));
    // Rows form the outer loop. Swapping the loops would feed the same pixels in another order and
    // change the digests.
    for (int32_t y = 0; y < b.height(); ++y)
        for (int32_t x = 0; x < b.width(); ++x) {
            const uint32_t px = b.pixel(x, y);
            // The top byte is alpha. 0x00123456 counts as 0, while 0x01123456 is hashed with its
            // colour, as the slightest opacity makes it visible.
            put(px >> 24 ? px : 0);
        }
    // toHex gives lower-case digits, as the table has them; the comparison is one of plain
    // strings.
    return hash.result().toHex().toStdString();
}

// Makes a test name from the file name, since GoogleTest accepts only letters, digits and
// underscores there and wants each name to be unique. "g/pal8-0.bmp" becomes "g_pal8_0". Two files
// that differ only in punctuation would collide.
std::string TestName(const testing::TestParamInfo<Expected>& info)
{
    std::string s = info.param.file;
    // Cuts off the four characters of ".bmp", which every row of the table ends with.
    s = s.substr(0, s.size() - 4);
    // The cast is needed because isalnum is undefined for negative values, which a plain char may
    // hold.
    std::replace_if(s.begin(), s.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return s;
}

// Needs no state of its own; it only hands each test its row of the table.
class BmpSuite : public testing::TestWithParam<Expected> {};

// Runs one file through the reader and sorts the result by its row. An Error is right only for
// Refused, a decoded picture only for the other two, and only Matches goes on to the digest.
TEST_P(BmpSuite, DecodesAsExpected)
{
    const Expected& e = GetParam();
    const fs::path path = SuiteDir / e.file;
    // Checked first, so that a missing file is reported as missing and not mistaken for a result
    // of the reader.
    ASSERT_TRUE(fs::is_regular_file(path)) << "missing fixture " << path;
    Bitmap b;
    try {
        b = ReadBmpFile(path.string());
    } catch (const Error& error) {
        // A file that should decode but throws fails here, and the reader's message goes into the
        // report.
        EXPECT_EQ(e.outcome, Refused) << error.what();
        // The text matters as well: an Error raised for some other reason must not pass for a
        // refusal of the picture.
        EXPECT_STREQ(error.what(), "Bitmap image is not valid");
        // Nothing was assigned to b, so there is no picture to go on with.
        return;
    }
    // The counterpart of the check in the handler: a file marked Refused that decodes ends the
    // test here, with the size it came out as.
    ASSERT_NE(e.outcome, Refused) << "decoded as " << b.width() << "x" << b.height();
    // A Decodes row ends here, as its digest is null and must not be compared with a string.
    if (e.outcome == Matches) {
        EXPECT_EQ(PictureDigest(b), e.digest) << "differs from reference " << e.reference;
    }
}

// Each row becomes a test of its own, such as Files/BmpSuite.DecodesAsExpected/g_pal8_0, so one
// failing file does not hide the others and can be run alone.
INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, testing::ValuesIn(Suite), TestName);

// Every image in the folder has its line above, so none goes untested.
TEST(BmpSuiteFolder, HoldsExactlyTheListedFiles)
{
    // Sets put both sides in the same order, so neither the order of the table nor that of the
    // directory listing matters.
    std::set<std::string> listed, present;
    for (const Expected& e : Suite)
        listed.insert(e.file);
    for (const char* sub : {"g", "q", "b"}) {
        // Stops with a clear message, because the iterator below would throw on a folder that does
        // not exist.
        ASSERT_TRUE(fs::is_directory(SuiteDir / sub)) << "missing fixture folder " << SuiteDir / sub;
        // Takes in every entry, whatever its extension, so a stray file in one of these folders
        // fails the test as well.
        for (const auto& entry : fs::directory_iterator(SuiteDir / sub))
            present.insert(std::string(sub) + "/" + entry.path().filename().string());
    }
    // Works both ways: an image without a row and a row without an image each make the sets
    // differ.
    EXPECT_EQ(present, listed);
}

} // namespace
