#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct RunResult {
    int code = -1;
    QByteArray out; // standard output
    QByteArray err; // standard error
};

// Runs a program to its end (at most two minutes).
RunResult RunProgram(const QString& program, const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// The files below root, hidden ones too, as paths relative to it, sorted.
QStringList FilesUnder(const QString& root);
