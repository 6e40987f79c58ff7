// Benchmark of the start-up offer with thousands of copies left behind: the
// list is filled, every line selected, and Recover takes them all.
#include "RecoveryDlg.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>

#include <string>
#include <vector>

namespace {

constexpr int kCopies = 5000;

// The application is made on the first call and kept, so later calls change nothing.
void NeedApplication()
{
    // Static because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "mozek_bench";
    static char* argv[] = {name, nullptr};
    // Must come before the application is constructed, which is when Qt picks its platform; a
    // value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

std::vector<mozek::RecoveryCopy> ManyCopies()
{
    std::vector<mozek::RecoveryCopy> copies;
    for (int i = 0; i < kCopies; ++i) {
        const std::string n = std::to_string(i);
        copies.push_back({"1-" + n, {"walk" + n, "/home/user/sprites/walk" + n + ".mzk", 1765850000 + i}, ""});
    }
    return copies;
}

void BM_RecoveryOfferRecoverAll_5000(benchmark::State& state)
{
    NeedApplication();
    const std::vector<mozek::RecoveryCopy> copies = ManyCopies();
    for (auto _ : state) {
        // Built inside the loop, so filling the list and destroying the dialog are timed too.
        TRecoveryDlg dlg(copies);
        // The dialog is never shown: click() runs directly connected slots before returning, so
        // the result can be read at once.
        dlg.IDPB_Recover->click();
        if (dlg.result() != QDialog::Accepted || dlg.Choices().back() != TRecoveryDlg::Recover)
            state.SkipWithError("not every copy was recovered");
    }
}

} // namespace

BENCHMARK(BM_RecoveryOfferRecoverAll_5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
