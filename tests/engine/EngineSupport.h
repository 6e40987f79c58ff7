#pragma once
// What the engine tests share: files read back as they are, sheets decoded by
// libspng rather than by Mozek's own reader, and the Node.js scripts of this
// folder that load the data with the engines' code.
#include "../support/Shell.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spng.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace enginetest {

inline std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG file's pixels as 0xAARRGGBB, through libspng itself.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int64_t x, int64_t y) const { return pixels[size_t(y * width + x)]; }
};

inline Picture DecodeWithSpng(const std::filesystem::path& path)
{
    const std::string bytes = FileText(path);
    Picture p;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    size_t size = 0;
    std::vector<uint8_t> rgba;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        rgba.resize(size);
        if (spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0) {
            p.width = ihdr.width;
            p.height = ihdr.height;
            for (size_t i = 0; i + 3 < rgba.size(); i += 4)
                p.pixels.push_back(uint32_t(rgba[i + 3]) << 24 | uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 |
                                   rgba[i + 2]);
        }
    }
    spng_ctx_free(ctx);
    return p;
}

// What script (a file of this folder) printed as JSON when Node.js ran it with
// args, words already quoted for the shell; its standard error goes to the
// file errors and is shown when it fails. An empty object when the output is
// no JSON.
template <class Json = nlohmann::json>
Json RunNode(const std::string& script, const std::string& args, const std::string& errors)
{
    using sh::Quote;
    const sh::Outcome r = sh::Run(Quote(MOZEK_NODE) + " " + Quote(std::string(MOZEK_ENGINE_DIR) + "/" + script) + " " +
                                  args + " 2>" + Quote(errors));
    EXPECT_EQ(r.status, 0) << FileText(errors);
    const Json loaded = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(loaded.is_discarded()) << r.out;
    return loaded.is_discarded() ? Json::object() : loaded;
}

} // namespace enginetest
