// The main of the desktop benchmarks: the application they need, offscreen unless a platform
// is named, in French as the program runs.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "platform/FrenchTranslation.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellane"));
    InstallFrenchTranslations(application);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
