#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/FrenchTranslation.h"

// One QApplication for the whole binary, on the offscreen platform unless told otherwise, in
// French, with its profile in a private folder.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellane"));
    InstallFrenchTranslations(application);
    QTemporaryDir profileFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profileFolder.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
