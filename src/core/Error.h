#pragma once
// The one error type of the program: it carries the text the user sees.
#include <stdexcept>
#include <string>

namespace mozek {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}

    static Error CannotOpen(const std::string& path) { return Error("Cannot open file " + path); }
    static Error CannotCreate(const std::string& path) { return Error("Cannot create file " + path); }
    static Error ReadError() { return Error("Stream read error"); }
    static Error WriteError() { return Error("Stream write error"); }
    static Error InvalidStream() { return Error("Invalid stream format"); }
    static Error InvalidBitmap() { return Error("Bitmap image is not valid"); }
    static Error ListIndex(long long index) { return Error("List index out of bounds (" + std::to_string(index) + ")"); }
    static Error NotAnInteger(const std::string& text) { return Error("'" + text + "' is not a valid integer value"); }
    static Error UnableToWrite(const std::string& name) { return Error("Unable to write to " + name); }
};

// Message boxes add a full stop when the text's last character sorts after it.
std::string WithFullStop(const std::string& message);

} // namespace mozek
