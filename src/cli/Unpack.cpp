/*
 * Loads the one project file named on the command line and writes its frames into the output
 * folder, with the usage text and the accepted option registered beside the function that does it.
 */
#include "Cli.h"

namespace mozek::cli {
namespace {

int Unpack(const Args& a)
{
    const std::string dir = a.output();
    const std::string input = OneInput(a, "project file");
    mozek::ProjectDoc doc;
    WriteFrames(Load(doc, input), dir, input);
    return 0;
}

} // namespace

const Command UnpackCommand = {
    R"(Usage: mozek-sheet unpack -o DIR PROJECT.mzk
Writes every frame of a project as DIR/NAME.bmp. A name that is empty, ".",
"..", holds a "/" or a control character, comes again or is too long for the
file system gets a safe unique file name: "/" and control characters become
"_", an empty name becomes "frame", a long name is shortened, and a repeat gets
"~2", "~3", ... before ".bmp".
)",
    {"-o"},
    {},
    Unpack,
};

} // namespace mozek::cli
