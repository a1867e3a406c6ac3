#include "platform/FrenchTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <iterator>

namespace {

// Qt 6 names the file types of its file dialogs ("Folder", "Drive" ...) in a context that its
// French catalogue of Qt 6.4 does not have yet; the catalogue's own words for them, from the
// context that held them before, fill the gap. Installed below qtbase_fr, so that a catalogue
// that has them wins.
class FileTypeTranslator final : public QTranslator {
  public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char*,
                      int) const override {
        struct Word {
            const char* english;
            const char* french;
        };
        static constexpr Word words[] = {
            {"Drive", "Disque"},       {"Folder", "Dossier"},  {"File", "Fichier"},
            {"Shortcut", "Raccourci"}, {"Unknown", "Inconnu"},
        };
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) {
            return {};
        }
        const auto* word = std::find_if(std::begin(words), std::end(words), [&](const Word& w) {
            return qstrcmp(w.english, sourceText) == 0;
        });
        return word == std::end(words) ? QString() : QString::fromUtf8(word->french);
    }

    bool isEmpty() const override { return false; }
};

}  // namespace

bool InstallFrenchTranslations(QCoreApplication& application) {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QCoreApplication::installTranslator(new FileTypeTranslator(&application));
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_fr"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
