#pragma once

class QCoreApplication;

// Makes Qt's own texts French (standard buttons, file, print and preview dialogs) by loading
// qtbase_fr from Qt's translations folder, with the file dialogs' file types that it lacks,
// and sets the default locale to French (France). Answers whether the translation was found.
bool InstallFrenchTranslations(QCoreApplication& application);
