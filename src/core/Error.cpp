/*
 * Puts error numbers into words and ends messages with a full stop.
 */
#include "Error.h"

#include <cerrno>
#include <cstring>

namespace mozek {

std::string Error::Why(int error)
{
    if (error == 0)
        return {};
    if (error == NotRegularFile)
        return "Not a regular file";
    if (error == NotRegularFifo)
        return "Not a regular file but a FIFO";
    if (error == NotRegularDevice)
        return "Not a regular file but a device";
    return std::strerror(error);
}

std::string WithFullStop(const std::string& message)
{
    // Letters and digits sort above '.', while '!' and ')' do not; unsigned, UTF-8 bytes count as
    // above too.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

} // namespace mozek
