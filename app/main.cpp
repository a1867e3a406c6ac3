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
    // --version and --help answer without a display, before Qt looks for one.
    if (AnswerInformationRequest(ParseCommandLine(ArgumentsOf(argc, argv)))) {
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(ResourceString(IdsAppName));
    QApplication::setApplicationVersion(QStringLiteral(QUELLANE_VERSION));
    InstallFrenchTranslations(application);

    // Qt has taken its own options (-platform, -style ...) out of the arguments by now.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (AnswerInformationRequest(ParseCommandLine(arguments))) {
        return 0;
    }
    CQuellaneApp app;
    if (!app.InitInstance(arguments)) {
        return 1;
    }
    return application.exec();
}
