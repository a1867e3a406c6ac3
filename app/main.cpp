#include <QApplication>

#include "app/CommandLine.h"
#include "app/QuellaneApp.h"
#include "app/ResourceText.h"
#include "platform/FrenchTranslation.h"
#include "res/ResourceIds.h"

namespace {

QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The command line is the program's alone, read before Qt looks for a display: --version,
    // --help and a bad argument answer on a machine without one, and Qt takes none of it.
    const QStringList arguments = ArgumentsOf(argc, argv);
    const CCommandLineInfo info = ParseCommandLine(arguments);
    if (AnswerInformationRequest(info)) {
        return 0;
    }
    if (ReportInvalidCommandLine(info)) {
        return 1;
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(ResourceString(IdsAppName));
    QApplication::setApplicationVersion(QStringLiteral(QUELLANE_VERSION));
    InstallFrenchTranslations(application);

    CQuellaneApp app;
    if (!app.InitInstance(arguments)) {
        return 1;
    }
    return application.exec();
}
