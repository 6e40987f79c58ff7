// The BMP reader against the bmpsuite images: good files must match their
// reference PNGs, bad files must be refused, questionable ones either.
#include "BmpCodec.h"
#include "Error.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using namespace mozek;

namespace {

const fs::path SuiteDir = MOZEK_BMPSUITE_DIR;

std::vector<std::string> BmpNames(const char* subdir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(SuiteDir / subdir, ec))
        if (e.path().extension() == ".bmp")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string TestName(const testing::TestParamInfo<std::string>& info)
{
    std::string s = info.param;
    std::replace_if(s.begin(), s.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return s;
}

// The picture a file should decode to: its own PNG, else its family's (the
// leading pal1, pal4, ... of its name), else rgb24.png. RLE files whose skipped
// pixels matter have a "-0" PNG where they take palette entry 0, as here.
// Empty for the few files no PNG shows as we decode them.
std::optional<fs::path> Reference(const std::string& name)
{
    const fs::path dir = SuiteDir / "reference";
    static const std::pair<const char*, const char*> chosen[] = {
        {"pal8nonsquare", "pal8nonsquare-e"}, // the pixels as stored, not stretched
        {"rgb16faketrns", "rgb16"},           // the unused top bit is not alpha
        {"rgb24prof2", nullptr},              // right only through its colour profile, which is not applied
        {"rgb32-111110", nullptr},            // its 11-bit channels are one step off rgb24.png in places
    };
    for (const auto& [file, png] : chosen)
        if (name == file)
            return png ? std::optional(dir / (std::string(png) + ".png")) : std::nullopt;
    for (const std::string& own : {name + "-0", name})
        if (fs::exists(dir / (own + ".png")))
            return dir / (own + ".png");
    for (const char* family : {"pal1", "pal4", "pal8", "rgb16-565", "rgb16", "rgba32"})
        if (name.rfind(family, 0) == 0)
            return dir / (std::string(family) + ".png");
    return dir / "rgb24.png";
}

// Empty when equal, else what differs (size, or the first pixel and how many).
// Fully transparent pixels are equal whatever their colour: it cannot be seen,
// and the references store arbitrary colours there.
std::string Difference(const Bitmap& got, const fs::path& png)
{
    QImage ref(QString::fromStdString(png.string()));
    if (ref.isNull())
        return "cannot read " + png.string();
    ref = ref.convertToFormat(QImage::Format_ARGB32);
    if (got.width() != ref.width() || got.height() != ref.height())
        return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height()) + ", reference " +
               std::to_string(ref.width()) + "x" + std::to_string(ref.height());
    std::string first;
    long differing = 0;
    for (int y = 0; y < ref.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(ref.constScanLine(y));
        for (int x = 0; x < ref.width(); ++x) {
            const uint32_t mine = got.pixel(x, y);
            if (mine == line[x] || (mine >> 24 == 0 && line[x] >> 24 == 0))
                continue;
            if (!differing++) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "(%d,%d) is %08X, reference %08X", x, y, got.pixel(x, y), line[x]);
                first = buf;
            }
        }
    }
    return differing ? std::to_string(differing) + " pixels differ, first " + first : std::string();
}

std::string Path(const char* subdir, const std::string& name)
{
    return (SuiteDir / subdir / (name + ".bmp")).string();
}

class GoodBmp : public testing::TestWithParam<std::string> {};
class BadBmp : public testing::TestWithParam<std::string> {};
class QuestionableBmp : public testing::TestWithParam<std::string> {};

TEST_P(GoodBmp, MatchesReference)
{
    const Bitmap b = ReadBmpFile(Path("g", GetParam()));
    const auto ref = Reference(GetParam());
    ASSERT_TRUE(ref);
    EXPECT_EQ(Difference(b, *ref), "");
}

TEST_P(BadBmp, IsRefused)
{
    try {
        const Bitmap b = ReadBmpFile(Path("b", GetParam()));
        ADD_FAILURE() << "decoded as " << b.width() << "x" << b.height();
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text == "Bitmap image is not valid" || text == "Stream read error") << text;
    }
}

// Either outcome is allowed, but a decoded file must show the right picture.
// The refusals are deliberate, so that the reader does not quietly drop others.
TEST_P(QuestionableBmp, DecodesToReferenceOrIsRefused)
{
    static const std::set<std::string> refused = {
        "pal1huffmsb", // OS/2 Huffman 1D
        "rgb24jpeg",   // JPEG inside
        "rgb24png",    // PNG inside
        "rgb24rle24",  // OS/2 RLE24
        "rgba64",      // 64 bits per pixel
    };
    const std::string& name = GetParam();
    Bitmap b;
    try {
        b = ReadBmpFile(Path("q", name));
    } catch (const Error& e) {
        std::cout << "q/" << name << ".bmp: refused (" << e.what() << ")\n";
        EXPECT_TRUE(refused.count(name)) << e.what();
        return;
    }
    EXPECT_FALSE(refused.count(name));
    const auto ref = Reference(name);
    std::cout << "q/" << name << ".bmp: decoded"
              << (ref ? ", compared with " + ref->filename().string() : std::string(", no reference")) << "\n";
    if (ref) {
        EXPECT_EQ(Difference(b, *ref), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Bmpsuite, GoodBmp, testing::ValuesIn(BmpNames("g")), TestName);
INSTANTIATE_TEST_SUITE_P(Bmpsuite, BadBmp, testing::ValuesIn(BmpNames("b")), TestName);
INSTANTIATE_TEST_SUITE_P(Bmpsuite, QuestionableBmp, testing::ValuesIn(BmpNames("q")), TestName);

// An empty list would pass silently; make a missing suite loud.
TEST(Bmpsuite, IsPresent)
{
    EXPECT_GE(BmpNames("g").size(), 20u);
    EXPECT_GE(BmpNames("b").size(), 10u);
    EXPECT_GE(BmpNames("q").size(), 10u);
}

} // namespace
