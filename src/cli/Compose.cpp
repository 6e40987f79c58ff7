/*
 * Makes a sheet from frame files or a project file, and skips the work when a stamp kept beside
 * the sheet shows that nothing has changed. Compose settles what the command line asks for: a list
 * of formats, a saved job, a watch or a single run, which it hands to ComposeOnce. ComposeOnce
 * checks options and outputs first, then consults the stamp, then plans, and only then writes. The
 * project and the frame route plan differently but end alike: write the plan, print its warnings,
 * remove stale files, renew the stamp. That order matters, since a throw at any step skips the
 * ones after it.
 */
#include "Cli.h"
#include "Job.h"

#include "platform/Paths.h"

namespace mozek::cli {

// Returns true once the sheet is written and false when it was up to date; failures leave as
// exceptions. quiet silences only the "up to date" line, not the warnings, and beforeCommit is
// just passed on in the job.
bool ComposeOnce(const Args& a, bool force, bool quiet, const std::function<bool()>& beforeCommit)
{
    const std::string out = a.output();
    CheckSheetName(out);
    const Layout l = ReadLayout(a, true);
    // A missing --mode goes through the same check as a given one, as "cropped". Past this line
    // mode is a valid choice, which the comparison further down relies on.
    const std::string mode = AsUsage([&] { return mozek::ChoiceOf("--mode", a.value("--mode").value_or("cropped")); });
    // No frames are open yet, hence the nullptr; the planned files are compared with the frames
    // after planning.
    const std::optional<FrameData> data = ReadFrameData(a, out, nullptr);
    mozek::SheetJob job;
    job.Options = ReadAtlasOptions(a, data);
    const std::string stamp = Stamp::PathFor(out);
    const std::optional<std::string> project = a.value("--project");
    if (project) {
        // An option the project settles itself is refused rather than silently ignored. The error
        // names the first one found in table order.
        for (const mozek::SheetOption& option : mozek::SheetOptions())
            if (option.ProjectKeeps && a.given(option))
                throw UsageError("--project keeps its own frames per row, crop and interval: not " +
                                 std::string(option.Name));
        if (!a.inputs.empty())
            throw UsageError("--project takes no frames: they are the project's");
        // Sheet, stamp and frame data are three separate paths, and each could name the project
        // file, so each is checked before anything is written.
        RefuseInputAsOutput(out, {*project});
        RefuseInputAsOutput(stamp, {*project});
        if (data)
            RefuseInputAsOutput(data->path, {*project});
    }
    // A project's stamp is made from the project file as from a frame.
    std::vector<std::string> paths = {project.value_or("")};
    if (!project) {
        std::vector<std::string> ours = Stamp::Written(stamp);
        ours.push_back(stamp);
        std::vector<std::string> outputs = {out};
        if (data)
            outputs.push_back(data->path);
        paths = ExpandFrames(FrameInputs(a), outputs, ours);
    }
    // With no frames there is nothing to compare, so the run goes on instead of reporting success.
    // --force skips only this test; the stamp is still renewed at the end.
    if (!force && !paths.empty() && Stamp::UpToDate(stamp, a, paths)) {
        if (!quiet)
            WriteOut(Escaped(out) + " is up to date\n");
        return false;
    }
    // Taken before any frame is read: a frame saved again while this compose
    // reads it is then told apart by its bytes.
    const int64_t since = Stamp::Now();
    // Kept until the stamp is written at the end. A digest made after writing could describe a
    // frame saved in the meantime, and the next run would take the older sheet for current.
    const uint64_t digest = Stamp::Digest(a, paths, since);
    if (project) {
        // The planner builds its own job from the project file, so only the atlas options of the
        // job above are used here, and the commit hook and folder setting are put on the planned
        // job afterwards.
        mozek::ProjectExport planned =
            PlanStoredExport(*project, out, data ? data->path : std::string(), job.Options);
        planned.Job.BeforeCommit = beforeCommit;
        planned.Job.MakeFolders = true;
        mozek::WritePlan(planned.Job, planned.Plan);
        PrintWarnings(planned.Job, planned.Plan, false);
        // Stale files are removed after the new ones are written, so a failed write leaves the
        // earlier set alone, and before the stamp is replaced, because the old stamp lists them.
        // If the last run wrote SHEET-0 to SHEET-2 and this one SHEET-0 and SHEET-1, SHEET-2 goes.
        Stamp::RemoveStale(stamp, mozek::FilesOf(planned.Plan));
        Stamp::Write(stamp, digest, since, mozek::FilesOf(planned.Plan));
        return true;
    }
    // The job keeps a pointer to frames and its Label captures them by reference, so frames must
    // outlive both planning and writing.
    FrameFiles frames = OpenFrames(paths);
    RefuseFrameAsOutput(out, frames);
    RefuseFrameAsOutput(stamp, frames);
    job.Frames = &frames;
    job.BeforeCommit = beforeCommit;
    job.MakeFolders = true;
    job.Label = [&](int32_t i) { return frames.Path(i); };
    std::vector<std::string> names;
    // Without --data the condition fails at once and names stays empty; with it there is one name
    // for each frame, in frame order.
    for (int32_t i = 0; data && i < frames.Count(); ++i)
        names.push_back(mozek::OneLine(mozek::FrameNameFromPath(frames.Path(i))));
    job.Names = names;
    job.Layout = l.ShapeFor(mode == "cropped" ? mozek::Cropped : mozek::UnCropped);
    job.PerRowAuto = l.perRowAuto;
    job.CheckCrop = true;
    job.BorderAsked = l.borderAsked;
    // The optional is tested, not the number, so --interval 0 is stored as 0, while a missing
    // option leaves the job's own default.
    if (auto ms = ReadInterval(a))
        job.Interval = *ms;
    job.SheetPath = out;
    job.DataPath = data ? data->path : std::string();
    const mozek::SheetPlan plan = mozek::PlanSheet(job);
    // Only the plan knows the final names. With -o walk.png, a split writes walk-0.png and
    // walk-1.png, and a frame may bear one of those names though it passed the check against
    // walk.png above. Nothing has been written yet.
    for (const std::string& path : mozek::FilesOf(plan))
        RefuseFrameAsOutput(path, frames);
    mozek::WritePlan(job, plan);
    PrintWarnings(job, plan, true);
    Stamp::RemoveStale(stamp, mozek::FilesOf(plan));
    Stamp::Write(stamp, digest, since, mozek::FilesOf(plan));
    return true;
}

namespace {

int Compose(const Args& commandLine)
{
    // Comes first so that the list can be had without an output or any frames.
    if (ListedDataFormats(commandLine))
        return 0;
    const std::optional<std::string> jobPath = commandLine.value("--job");
    // Tested on the command line as typed, before a job file is read.
    if (commandLine.value("--save-job") && (commandLine.flags.count("--watch") || commandLine.flags.count("--force")))
        throw UsageError("--save-job writes the job without composing: it takes neither --watch nor --force");
    // FromInput wraps only the reading, so an error there names the job file, while one from
    // merging is passed on as it is.
    const Args a = jobPath ? MergeJob(FromInput(*jobPath, [&] { return ReadJob(*jobPath); }), commandLine)
                           : commandLine;
    // Taken from the merged arguments, so --job with --save-job saves the job file's options with
    // the command line's laid over them.
    if (const std::optional<std::string> save = a.value("--save-job")) {
        SaveJob(*save, a);
        return 0;
    }
    // Watch gets the unmerged command line and the job's path, so that a changed job file can be
    // read and merged afresh.
    if (a.flags.count("--watch"))
        return Watch(commandLine, jobPath.value_or(""));
    // The result is dropped because an up-to-date sheet is a success too: both cases exit with 0.
    ComposeOnce(a, a.flags.count("--force") > 0, false);
    return 0;
}

// The option names that take a value, or those that take none.
std::set<std::string> ComposeOptions(bool withValue)
{
    // Called once with true and once with false, this splits the option table into two sets that
    // share no name and leave none out.
    std::set<std::string> names;
    for (const mozek::SheetOption& option : mozek::SheetOptions())
        if (option.TakesValue() == withValue)
            names.insert(std::string(option.Name));
    return names;
}

} // namespace

// An option added to the table is accepted and listed in the help by itself; the usage lines and
// the prose are kept by hand.
const Command ComposeCommand = {
    std::string(R"(Usage: mozek-sheet compose [--per-row N|auto] [--border B | --crop X,Y,W,H]
                           [--mode cropped|uncropped] [--interval MS]
                           [--padding N] [--margin N] [--extrude N] [--scale N]
                           [--max-size N] [--layout grid|packed] [--trim]
                           [--alias] [--pot] [--frames-from FILE]
                           [--data FILE [--data-format NAME|help]
                            [--data-template T] [--animations names|none]
                            [--pivot X,Y] [--no-loop]]
                           [--job JOB.json] [--save-job JOB.json]
                           [--force] [--watch]
                           -o SHEET.bmp|SHEET.png FRAME...|--project P.mzk

Options:
)") + mozek::SheetOptionsHelp() + R"(
Reads the frames (.bmp or PNG files) in the order given, then those
--frames-from FILE names (one path a line; "-": standard input), and writes
their sheet: N frames to a row (default 7), each cropped by a border of B
pixels or to the rectangle X,Y,W,H (default: taken whole). The first frame
gives the frame size; a frame of another size is stretched into its cell, and a
warning says so. --mode uncropped writes the frames whole, each at its own
size, as the program shows them. A sheet whose name ends in .png is a PNG file,
and one that ends in .bmp a .bmp file (in any case); its empty cells are
transparent in a PNG file, and it takes the smallest form that holds its
pixels: indexed when they are 256 colours or fewer (a palette the frames share
keeps its order; differing ones are merged).
For game engines: --padding puts N empty pixels between cells and --margin N
around the sheet (transparent in a PNG file, white in a .bmp file); --extrude
repeats each cell's edge pixels N times outward, so that filtering never
reaches a neighbour; --scale writes every pixel as N x N pixels (1 to 16).
Padding, margin and extrusion are sheet pixels, not enlarged. A sheet larger
than --max-size N on a side is split into sheets of whole rows of cells,
SHEET-0, SHEET-1, ... (with --data D.json, their data D-0.json, ... beside
D.json, which names them all); without it a sheet larger than 8192 on a side,
more than most GPUs take, gets a warning. --per-row auto picks the frames per
row that make the sheet closest to square within --max-size (8192 without it).
--data writes the frames' rectangles on the sheet as JSON for game engines,
each frame lasting MS milliseconds (default 25; not negative): the "hash" shape
(default), frames keyed by name, as Phaser and PixiJS load it, or the "array"
shape, a list of frames with their names, as Phaser loads it, or another
format (--data-format help lists them). Without --data-format the data file's
extension chooses: .css or .html gives css (.html a page showing every frame,
with its stylesheet FILE.css beside it), and .json the hash. --data-template T
fills the Mustache template T instead, once for each sheet. Its image is the
sheet's path from the data file's folder. In the grid without --trim, with
--data every frame must be of the first frame's size, as it must with --mode
uncropped and cells apart or enlarged; packed or trimmed, frames may be of any
size. Two or more frames whose names end in a number (walk_000, walk_001, ...)
make animations named by the rest (walk); --animations none leaves them out.
--pivot X,Y gives every frame a pivot, fractions of the frame's width and
height (0 to 1 each).
Other engines' own formats: --data-format godot writes a Godot 4 SpriteFrames
resource (.tres; godot3 for Godot 3), one animation for each run of numbered
names and one for each other frame, looping unless --no-loop; spine writes the
.atlas text Spine and libGDX read; starling writes Sparrow/Starling XML, as
Starling, HaxeFlixel and Phaser's atlasXML read it. Split, Godot and Spine keep
every sheet in the one file at --data, and Starling writes one file for each
sheet (D-0.xml, D-1.xml, ...).
--layout packed places the frames, of any sizes, where they fit best
(MaxRects), each sheet of the least area found within --max-size (8192
without it), the nearer square of two alike; frames that one sheet cannot
hold go on to SHEET-1, ..., each sheet taking the longest run of frames in
their order that it holds.
Frames are never turned: Godot and others cannot use turned regions. --trim
cuts each frame to the part of it that shows (alpha above 0), after --crop or
--border, and the frame data says where that part lay; in the grid, cells are
as large as the largest part. --alias keeps frames that show the same pixels
once on a sheet, every name pointing at it. --pot rounds each sheet's sides up
to powers of two, and --max-size down to one.
A frame given as a pattern with * or ? ('art/walk_*.png', quoted so that the
shell leaves it) that names no file stands for the files it matches, in name
order; the sheet and its data are never among them.
--job JOB.json reads the options from a job file, a JSON object whose keys are
the options' names ("output", "per-row", "data", "trim": true, ...; "crop"
[X, Y, W, H], "pivot" [X, Y]) and "frames", a list of files and patterns; its
paths are relative to its folder. Options on the command line replace the
file's; frames on it replace the file's frames. --save-job JOB.json writes the
job this command line describes, and composes nothing. --project P.mzk takes
the frames, frames per row, crop and interval from a project file instead, as
export does (the job the program saves beside a project).
Beside the sheet, SHEET.stamp keeps what it was made from: when nothing has
changed since (options, frames, the sheet and its data), compose says "SHEET
is up to date" and writes nothing; --force writes all the same. Files the last
compose of the same sheet wrote and this one does not (a sheet split
otherwise) are removed, unless changed since. Missing folders of the outputs
are made.
--watch composes, then again each time a frame, a pattern's folder or the job
file changes, once no change has followed for 250 ms, one line each; a frame
that cannot be read is reported and the sheet kept. Ctrl+C ends it.
)",
    ComposeOptions(true),
    ComposeOptions(false),
    Compose,
};

} // namespace mozek::cli
