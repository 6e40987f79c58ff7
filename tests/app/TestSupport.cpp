/*
 * Runs the program's windows with nobody in front of them. ScriptedPrompts records each question
 * and takes its answer from the front of a queue; an empty queue counts as a cancel, so an
 * unplanned question cannot hang a test. AppTest installs that script before it creates the forms
 * and removes it after they are destroyed, and its helpers build projects from generated frames.
 */
#include "TestSupport.h"

#include "AnimationJob.h"
#include "Childwin.h"
#include "Forms.h"
#include "image/BmpCodec.h"
#include "Main.h"

#include <QCoreApplication>
#include <QFile>
#include <QListView>
#include <QTest>

Prompts::Answer ScriptedPrompts::confirm(QWidget*, const QString& text)
{
    confirmTexts << text;
    if (confirmAnswers.empty())
        return Cancel;
    const Answer a = confirmAnswers.front();
    confirmAnswers.pop_front();
    return a;
}

void ScriptedPrompts::message(QWidget*, const QString& title, const QString& text, bool isError)
{
    messages.push_back({title, text, isError});
}

QStringList ScriptedPrompts::openFiles(QWidget*, const FileDialogRequest& request, bool)
{
    openRequests.push_back(request);
    if (openAnswers.empty())
        return {};
    QStringList a = openAnswers.front();
    openAnswers.pop_front();
    return a;
}

QString ScriptedPrompts::saveFile(QWidget*, const FileDialogRequest& request)
{
    saveRequests.push_back(request);
    if (saveAnswers.empty())
        return {};
    QString a = saveAnswers.front();
    saveAnswers.pop_front();
    return a;
}

bool ScriptedPrompts::runDialog(QDialog* dialog)
{
    // Only the pointer is kept, so it must not be followed once the dialog has been destroyed.
    dialogsRun.push_back(dialog);
    if (dialogAnswers.empty())
        return false;
    auto answer = dialogAnswers.front();
    // Taken off the queue before it runs, so an answer that opens another dialog gets the next
    // entry, not itself.
    dialogAnswers.pop_front();
    return answer(dialog);
}

QStringList ScriptedPrompts::messageTexts() const
{
    QStringList texts;
    for (const Message& m : messages)
        texts << m.text;
    return texts;
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList ListNames(TChild* child)
{
    QStringList names;
    const QAbstractItemModel* lines = child->IDLB_Bitmaps->model();
    for (int i = 0; i < lines->rowCount(); ++i)
        names << lines->index(i, 0).data().toString();
    return names;
}

bool WaitForJobs()
{
    return QTest::qWaitFor([] { return MainForm->findChildren<TAnimationJob*>().isEmpty(); }, 60000);
}

void AppTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // Tests in one process share a configuration directory, so settings left by an earlier test
    // are removed first.
    QFile::remove(SettingsFilePath());
    setPrompts(&script);
    CreateForms(places());
    // Tests show the hints themselves; the first showing is over before a test starts.
    AppSettings.ShowHintsAtStartUp = false;
    MainForm->resize(1024, 768);
    MainForm->show();
    QCoreApplication::processEvents();
}

void AppTest::TearDown()
{
    // Nothing may ask anything while the windows go away.
    for (TChild* child : MainForm->ProjectWindows())
        child->Modified = false;
    DestroyForms();
    setPrompts(nullptr);
}

// The arithmetic wraps at 32 bits and keeps the low 24 as colour under full alpha. With seed 1,
// pixel (0, 0) is 0xFF3779B1 and its right neighbour, 97 more, is 0xFF377A12.
mozek::Bitmap AppTest::framePixels(int w, int h, uint32_t seed)
{
    mozek::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, 0xFF000000u | ((seed * 2654435761u + uint32_t(x) * 97u + uint32_t(y) * 7919u) & 0xFFFFFFu));
    return b;
}

QString AppTest::writeFrame(const QString& name, int w, int h, uint32_t seed)
{
    const QString p = path(name);
    mozek::WriteBmpFile(p.toStdString(), framePixels(w, h, seed));
    return p;
}

TChild* AppTest::newProject()
{
    // Stays off for the rest of the test.
    AppSettings.AutomaticLoadOnNew = false;
    MainForm->IDMB_NewClick();
    return MainForm->CurrentChild;
}

TChild* AppTest::project(int count, int w, int h)
{
    TChild* child = newProject();
    QStringList files;
    // The names start again at f0.bmp, so a second project in one test writes over the first one's
    // files.
    for (int i = 0; i < count; ++i)
        files << writeFrame(QStringLiteral("f%1.bmp").arg(i), w, h, uint32_t(i + 1));
    if (count > 0)
        child->AddFrameFiles(files);
    child->Modified = false;
    return child;
}
