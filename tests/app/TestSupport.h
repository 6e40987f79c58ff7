#pragma once
#include "image/Bitmap.h"
#include "Forms.h"
#include "Prompts.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

class TChild;

// Answers every box and dialog from a script and records what was asked.
class ScriptedPrompts : public Prompts {
public:
    struct Message {
        QString title, text;
        bool isError;
    };
    std::deque<Answer> confirmAnswers;
    QStringList confirmTexts;
    std::vector<Message> messages;
    std::deque<QStringList> openAnswers;
    std::vector<FileDialogRequest> openRequests;
    std::deque<QString> saveAnswers;
    std::vector<FileDialogRequest> saveRequests;
    // Each entry runs against the dialog (to fill it in) and says whether it was OK'd.
    std::deque<std::function<bool(QDialog*)>> dialogAnswers;
    std::vector<QDialog*> dialogsRun;

    Answer confirm(QWidget*, const QString& text) override;
    void message(QWidget*, const QString& title, const QString& text, bool isError) override;
    QStringList openFiles(QWidget*, const FileDialogRequest& request, bool multiple) override;
    QString saveFile(QWidget*, const FileDialogRequest& request) override;
    bool runDialog(QDialog* dialog) override;

    QStringList messageTexts() const;
};

// A file's bytes, or nothing when it cannot be read.
QByteArray FileBytes(const QString& path);

// The texts of a project window's frame list, in order.
QStringList ListNames(TChild* child);

// Runs events until every animation export has ended and its job is gone;
// false when that takes over a minute, which only a hang does.
bool WaitForJobs();

// The program's windows, created fresh for each test with a program directory
// and settings of its own; dialogs answered by `script`.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Path of a file in the test's directory.
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // The program's folders, all in the test's directory; each start of the
    // program in a test is given them.
    TPlaces places() const { return {dir.path(), path(QStringLiteral("state")), dir.path()}; }
    // Writes a w x h frame whose pixels follow from seed, and returns its path.
    QString writeFrame(const QString& name, int w, int h, uint32_t seed = 1);
    // A frame's pixels as writeFrame makes them.
    static mozek::Bitmap framePixels(int w, int h, uint32_t seed);
    // New, with the automatic Add dialog kept out of the way.
    TChild* newProject();
    // A new project of `count` frames of w x h, frame i made with seed i + 1; not Modified.
    TChild* project(int count, int w, int h);

    QTemporaryDir dir;
    ScriptedPrompts script;
};
