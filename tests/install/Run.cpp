/*
 * Runs external programs to their end and lists directory trees, so that tests can compare output
 * and files as plain values.
 */
#include "Run.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

RunResult RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    RunResult r;
    // A crash or a failed start ends up here as well as a timeout, and the reason goes into r.err.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        r.err = program.toUtf8() + " did not finish: " + p.errorString().toUtf8();
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QStringList FilesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Directory iteration has no fixed order.
    files.sort();
    return files;
}
