// The css page as a browser shows it. Chromium, headless, loads every page
// mozek-sheet writes in one harness page: once to say where each frame's
// element and name lie, once for a screenshot. Every frame must show exactly
// its own pixels there (its trimmed part with the margin around it making up
// its whole frame), under its name as given, from a sheet whose file name a
// URL must escape. Served over HTTP, each page asks only for files that are
// there.
#include "../support/Shell.h"
#include "image/Bitmap.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace mozek;
namespace fs = std::filesystem;

namespace {

using sh::Quote;

// Frame seed of 8 x 6: opaque pixels of colours of its own, in a box whose
// place differs from frame to frame, clear around it (so that trimming cuts
// it); with no seed, every pixel opaque.
Bitmap Frame(int32_t seed)
{
    Bitmap b(8, 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool shows = seed < 0 || (x >= seed % 3 && x < 5 + seed % 4 && y >= seed % 2 && y < 4 + seed % 3);
            b.setPixel(x, y, shows ? 0xFF000000u | uint32_t(30 + (seed < 0 ? -seed : seed) * 25) << 16 | uint32_t(x * 30) << 8 | uint32_t(y * 40)
                                   : 0);
        }
    return b;
}

struct Case {
    const char* folder;
    std::vector<std::string> options;
    // Each frame's file name (less ".png") and seed: a seed again is a frame that
    // shows what another shows.
    std::vector<std::pair<std::string, int32_t>> frames;
};

std::vector<Case> Cases()
{
    return {
        {"grid", {"--per-row", "2"}, {{"walk_000", -1}, {"walk_001", -2}, {"a\"<& é_1", -3}}},
        {"packed",
         {"--layout", "packed", "--trim", "--alias", "--padding", "1"},
         {{"a\"<& é_1", 0}, {"jump_0", 1}, {"jump_1", 2}, {"jump_2", 1}, {"idle", 3}}},
        {"split",
         {"--per-row", "1", "--trim", "--max-size", "14"},
         {{"run_0", 0}, {"run_1", 1}, {"run_2", 2}, {"run_3", 3}, {"a\"<& é_1", 4}}},
    };
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteFileAtomic(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string Chromium(const std::string& profile)
{
    return "timeout 180 " + Quote(MOZEK_CHROMIUM) +
           " --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars --force-device-scale-factor=1"
           " --force-color-profile=srgb --allow-file-access-from-files --window-size=800,1200 --user-data-dir=" +
           Quote(profile);
}

constexpr int32_t PageHeight = 400;

// Serves folder over HTTP on a free port of 127.0.0.1 while each of pages
// loads in Chromium, alone as a tab would show it; every request the server
// answered, as "STATUS PATH" lines. Over HTTP the browser asks for what a page
// names and for a favicon, which a file:// page does not show.
std::string RequestsOf(const std::string& folder, const std::vector<std::string>& pages)
{
    const std::string server = R"(
import http.server, os, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_request(self, code='-', size='-'):
        with open(sys.argv[1], 'a') as log:
            log.write('%d %s\n' % (int(code), self.path))
    def log_message(self, format, *args):
        pass
httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
with open(sys.argv[2] + '.new', 'w') as f:
    f.write(str(httpd.server_address[1]))
os.rename(sys.argv[2] + '.new', sys.argv[2])
httpd.serve_forever()
)";
    const std::string log = folder + "/requests.log", port = folder + "/port";
    std::string command = "cd " + Quote(folder) + " && { python3 -c " + Quote(server) + " " + Quote(log) + " " +
                          Quote(port) + " & server=$!; for i in $(seq 100); do [ -e " + Quote(port) +
                          " ] && break; sleep 0.1; done; ";
    for (const std::string& page : pages)
        command += Chromium(folder + "/profile-http") + " --dump-dom \"http://127.0.0.1:$(cat " + Quote(port) + ")/" +
                   page + "\" >/dev/null 2>&1; ";
    command += "kill $server; wait $server 2>/dev/null; cat " + Quote(log) + "; }";
    return sh::Run(command).out;
}

} // namespace

TEST(CssPage, EveryFrameShowsItsPixelsUnderItsName)
{
    char dirTemplate[] = "/tmp/mozek-css-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::vector<Case> cases = Cases();
    std::string harness = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                          "html,body{margin:0;background:#fff}iframe{position:absolute;left:0;border:0;width:800px;"
                          "height:" + std::to_string(PageHeight) + "px}</style></head><body>";
    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& k = cases[c];
        const std::string folder = dir + "/" + k.folder;
        fs::create_directories(folder);
        std::string command = Quote(MOZEK_SHEET_BINARY) + " compose";
        for (const std::string& option : k.options)
            command += " " + Quote(option);
        command += " --data " + Quote(folder + "/page.html") + " -o " + Quote(folder + "/s #1%.png");
        for (const auto& [name, seed] : k.frames) {
            WriteFileAtomic(folder + "/" + name + ".png", EncodePng(Frame(seed)));
            command += " " + Quote(folder + "/" + name + ".png");
        }
        const sh::Outcome r = sh::Run(command + " 2>&1");
        ASSERT_EQ(r.status, 0) << command << "\n" << r.out;
        harness += "<iframe style=\"top:" + std::to_string(c * PageHeight) + "px\" src=\"" + k.folder + "/page.html\"></iframe>";
    }
    ASSERT_TRUE(fs::exists(dir + "/split/page-2.css"));
    // Measured only when asked, so that the screenshot shows the pages alone.
    harness += R"(<script>
if (location.hash == '#measure') addEventListener('load', () => {
  const found = [];
  for (const frame of document.querySelectorAll('iframe')) {
    const at = frame.getBoundingClientRect();
    for (const figure of frame.contentDocument.querySelectorAll('figure')) {
      const element = figure.firstElementChild, box = element.getBoundingClientRect();
      const style = frame.contentWindow.getComputedStyle(element);
      found.push({page: frame.getAttribute('src'), name: figure.querySelector('figcaption').textContent,
                  x: at.left + box.left - parseFloat(style.marginLeft), y: at.top + box.top - parseFloat(style.marginTop),
                  w: box.width, h: box.height});
    }
  }
  const out = document.createElement('pre');
  out.id = 'found';
  out.textContent = JSON.stringify(found);
  document.body.append(out);
});
</script></body></html>)";
    WriteText(dir + "/harness.html", harness);

    const std::string url = "file://" + dir + "/harness.html";
    const sh::Outcome dom = sh::Run(Chromium(dir + "/profile") + " --dump-dom " + Quote(url + "#measure") + " 2>/dev/null");
    ASSERT_EQ(dom.status, 0) << dom.out;
    const size_t from = dom.out.find("<pre id=\"found\">"), to = dom.out.find("</pre>", from);
    ASSERT_NE(from, std::string::npos) << dom.out;
    // The text of the pre element, as the DOM's serializer escapes it.
    std::string json = dom.out.substr(from + 16, to - from - 16);
    for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t at = 0; (at = json.find(entity, at)) != std::string::npos; at += 1)
            json.replace(at, std::string(entity).size(), c);
    const nlohmann::json found = nlohmann::json::parse(json);
    const sh::Outcome shot = sh::Run(Chromium(dir + "/profile") + " --screenshot=" + Quote(dir + "/shot.png") + " " +
                                     Quote(url) + " 2>&1");
    ASSERT_EQ(shot.status, 0) << shot.out;
    const Bitmap screen = ReadImageFile(dir + "/shot.png");

    for (const Case& k : cases) {
        SCOPED_TRACE(k.folder);
        std::map<std::string, nlohmann::json> shown;
        for (const nlohmann::json& f : found)
            if (f["page"] == std::string(k.folder) + "/page.html")
                shown[f["name"].get<std::string>()] = f;
        ASSERT_EQ(shown.size(), k.frames.size());
        for (const auto& [name, seed] : k.frames) {
            SCOPED_TRACE(name);
            ASSERT_EQ(shown.count(name), 1u);
            const nlohmann::json& f = shown[name];
            // A frame at a fraction of a pixel would be drawn blurred.
            const double x = f["x"].get<double>(), y = f["y"].get<double>();
            ASSERT_TRUE(x == std::floor(x) && y == std::floor(y)) << x << "," << y;
            const int32_t left = int32_t(x), top = int32_t(y);
            const Bitmap frame = Frame(seed);
            ASSERT_TRUE(left >= 0 && top >= 0 && left + 8 <= screen.width() && top + 6 <= screen.height());
            int32_t wrong = 0;
            for (int32_t y = 0; y < frame.height(); ++y)
                for (int32_t x = 0; x < frame.width(); ++x) {
                    const uint32_t want = frame.pixel(x, y) >> 24 ? frame.pixel(x, y) & 0xFFFFFF : 0xFFFFFF;
                    wrong += (screen.pixel(left + x, top + y) & 0xFFFFFF) != want;
                }
            EXPECT_EQ(wrong, 0) << "at " << left << "," << top;
        }
    }

    // Each page alone, over HTTP: every file it asks for is there, a favicon
    // included (none asked for: the page gives an empty one).
    std::vector<std::string> pages;
    for (const Case& k : cases)
        pages.push_back(std::string(k.folder) + "/page.html");
    const std::string requests = RequestsOf(dir, pages);
    for (const std::string& page : pages)
        EXPECT_NE(requests.find("200 /" + page + "\n"), std::string::npos) << page << " was not loaded:\n" << requests;
    EXPECT_NE(requests.find("200 /split/page-2.css\n"), std::string::npos) << requests;
    size_t at = 0;
    for (size_t end; (end = requests.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_EQ(requests.compare(at, 4, "200 "), 0) << requests.substr(at, end - at);
    fs::remove_all(dir);
}
