#pragma once
// The one error type of the program: it carries the text the user sees.
#include <stdexcept>
#include <string>
#include <utility>

namespace mozek {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string cause = {})
        : std::runtime_error(message), cause_(std::move(cause))
    {
    }

    // Why, in the system's words ("No such file or directory"), when it is
    // known. Message boxes show the message alone; the command adds this.
    const std::string& Cause() const { return cause_; }
    // The message followed by the cause, when there is one.
    std::string WithCause() const { return cause_.empty() ? what() : what() + (": " + cause_); }

    // error: the errno value that says why, or 0.
    static Error CannotOpen(const std::string& path, int error = 0) { return Error("Cannot open file " + path, Why(error)); }
    static Error CannotCreate(const std::string& path, int error = 0)
    {
        return Error("Cannot create file " + path, Why(error));
    }
    static Error ReadError() { return Error("Stream read error"); }
    // The file that could not be written and why, when known, as the cause.
    static Error WriteError(const std::string& path = {}, int error = 0)
    {
        return Error("Stream write error", path.empty() || error == 0 ? Why(error) : path + ": " + Why(error));
    }
    static Error InvalidStream() { return Error("Invalid stream format"); }
    static Error InvalidBitmap() { return Error("Bitmap image is not valid"); }
    static Error ListIndex(long long index) { return Error("List index out of bounds (" + std::to_string(index) + ")"); }
    static Error NotAnInteger(const std::string& text) { return Error("'" + text + "' is not a valid integer value"); }
    static Error UnableToWrite(const std::string& name) { return Error("Unable to write to " + name); }

    // In place of an errno value: the file is there but is no regular file
    // (a socket), which no errno value says; a FIFO and a device say which.
    static constexpr int NotRegularFile = -1, NotRegularFifo = -2, NotRegularDevice = -3;
    // The text of an errno value; empty for 0.
    static std::string Why(int error);

private:
    std::string cause_;
};

// Message boxes add a full stop when the text's last character sorts after it.
std::string WithFullStop(const std::string& message);

} // namespace mozek
