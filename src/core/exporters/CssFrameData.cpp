#include "exporters/CssFrameData.h"
#include "exporters/FrameAnimations.h"
#include "exporters/FrameKeys.h"
#include "exporters/JsonFrameData.h"

#include <algorithm>
#include <cstdio>

namespace mozek {

std::string CssIdentifier(std::string_view name)
{
    std::string id;
    const auto hex = [&](unsigned char c) {
        char code[8];
        std::snprintf(code, sizeof code, "\\%x ", unsigned(c));
        id += code;
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool digit = c >= '0' && c <= '9';
        if (c == 0)
            id += "\xEF\xBF\xBD";
        else if (c < 0x20 || c == 0x7F || (i == 0 && digit) || (i == 1 && digit && name[0] == '-'))
            hex(c);
        else if (i == 0 && c == '-' && name.size() == 1)
            id += "\\-";
        else if (c >= 0x80 || digit || c == '-' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            id += char(c);
        else
            (id += '\\') += char(c);
    }
    return id;
}

namespace {

// A path as a URL names it: every byte but letters, digits and "-._~/" as %XX,
// so that "#", "?", "%", quotes and spaces in a file name stay part of it, and
// a name that is not UTF-8 keeps its bytes.
std::string UrlPath(std::string_view path)
{
    std::string url;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            url += ch;
            continue;
        }
        char code[4];
        std::snprintf(code, sizeof code, "%%%02X", unsigned(c));
        url += code;
    }
    return url;
}

std::string HtmlText(std::string_view text)
{
    std::string html;
    for (const char c : text)
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\'': html += "&#39;"; break;
        default: html += c;
        }
    return html;
}

std::string Px(int64_t n)
{
    return n == 0 ? "0" : std::to_string(n) + "px";
}

bool IsCssSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Each frame's class: its key with no white space, unique. None when no key
// holds white space: the keys, unique already, are the classes then.
std::vector<std::string> ClassNames(const AtlasKeys& keys)
{
    bool spaces = false;
    for (size_t i = 0; i < keys.size() && !spaces; ++i)
        spaces = std::any_of(keys[i].begin(), keys[i].end(), IsCssSpace);
    if (!spaces)
        return {};
    std::vector<std::string> classes;
    classes.reserve(keys.size());
    UniqueNames used;
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string key = keys[i];
        std::replace_if(key.begin(), key.end(), IsCssSpace, '_');
        classes.push_back(used.Take(key));
    }
    return classes;
}

void WriteRule(TextOut& out, const FrameDataSheet& sheet, int32_t index, const std::string& className,
               const std::string& image)
{
    const FrameDataSheet::Frame& frame = sheet.Frames[size_t(index)];
    const int64_t scale = sheet.Scale;
    const Rect r = FrameRectOnSheet(sheet, index);
    const int64_t w = std::max<int64_t>(r.width(), 0), h = std::max<int64_t>(r.height(), 0);
    std::string rule = "." + CssIdentifier(className) + " {\n  display: inline-block;\n  width: " + Px(w) +
                       ";\n  height: " + Px(h) + ";\n  background: url(\"" + image +
                       "\") no-repeat;\n  background-position: " + Px(-int64_t(r.Left)) + " " + Px(-int64_t(r.Top)) +
                       ";\n";
    if (frame.Source != Rect{0, 0, frame.Size.Width, frame.Size.Height}) {
        // The rest of its own frame around the part, in sheet pixels.
        const int64_t left = frame.Source.Left * scale, top = frame.Source.Top * scale;
        const int64_t right = std::max<int64_t>(frame.Size.Width * scale - left - w, 0);
        const int64_t bottom = std::max<int64_t>(frame.Size.Height * scale - top - h, 0);
        rule += "  margin: " + Px(top) + " " + Px(right) + " " + Px(bottom) + " " + Px(left) + ";\n";
    }
    rule += "}\n";
    out.Put(rule);
}

void WritePageHead(TextOut& out, std::span<const FrameDataSheet> sheets, std::span<const std::string> sheetDataNames)
{
    out.Put("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
    for (size_t s = 0; s < sheets.size(); ++s)
        out.Put((s == 0 ? "" : ", ") + HtmlText(ValidUtf8(sheets[s].Image)));
    // An empty icon, so that a browser does not ask the server for one that is
    // not there.
    out.Put("</title>\n<link rel=\"icon\" href=\"data:,\">\n");
    for (const std::string& name : sheetDataNames)
        out.Put("<link rel=\"stylesheet\" href=\"" + HtmlText(UrlPath(name)) + "\">\n");
    // Every box a whole number of pixels from the page's corner, so that the
    // browser draws each frame pixel on one screen pixel: no text shares a line
    // with a frame, and names wrap within a width of their own.
    out.Put("<style>\n"
            "html { background: #fff; color: #000; }\n"
            "body { display: flex; flex-wrap: wrap; align-items: flex-start; margin: 8px; font-size: 0; }\n"
            "figure { margin: 8px; min-width: 128px; }\n"
            "figcaption { width: 128px; margin-top: 4px; font: 12px/16px sans-serif; white-space: pre-wrap; "
            "overflow-wrap: anywhere; }\n"
            "</style>\n</head>\n<body>\n");
}

} // namespace

void WriteAtlasCss(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                   std::span<const std::string> sheetDataNames, AtlasOut& out)
{
    const AtlasKeys keys = KeysOf(sheets, false);
    const std::vector<std::string> classes = ClassNames(keys);
    auto classOf = [&](size_t i) -> const std::string& { return classes.empty() ? keys[i] : classes[i]; };
    size_t first = 0;
    for (size_t s = 0; s < sheets.size(); ++s) {
        const FrameDataSheet& sheet = sheets[s];
        const std::string image = UrlPath(sheet.Image);
        TextOut& css = out.Sheet(s);
        for (size_t i = 0; i < sheet.Frames.size(); ++i)
            WriteRule(css, sheet, int32_t(i), classOf(first + i), image);
        first += sheet.Frames.size();
    }
    if (options.Page) {
        TextOut& page = out.MultiAtlas();
        WritePageHead(page, sheets, sheetDataNames);
        for (size_t i = 0; i < keys.size(); ++i)
            page.Put("<figure><div class=\"" + HtmlText(classOf(i)) + "\"></div><figcaption>" + HtmlText(keys[i]) +
                     "</figcaption></figure>\n");
        page.Put("</body>\n</html>\n");
    } else if (sheets.size() > 1) {
        for (const std::string& name : sheetDataNames)
            out.MultiAtlas().Put("@import url(\"" + UrlPath(name) + "\");\n");
    }
}

} // namespace mozek
