#include "app/CommandLine.h"

#include <cstdio>

namespace {

const char* const Usage =

    "Usage : quellane [FICHIER]\n"
    "\n"
    "Simulation et détermination du coefficient de diffusion d'un béton.\n"
    "Sans argument, le programme crée une nouvelle simulation. Un FICHIER donné est ouvert\n"
    "comme document, sans que son contenu soit lu ; s'il ne peut pas être ouvert, le\n"
    "programme le signale et s'arrête.\n"
    "\n"
    "  -h, --help   affiche cette aide\n"
    "  --version    affiche la version\n";

}  // namespace

CCommandLineInfo ParseCommandLine(const QStringList& arguments) {
    CCommandLineInfo info;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument == QLatin1String("--version")) {
            return {CCommandLineInfo::Shell::Version, {}, {}};
        } else if (!optionsEnded &&
                   (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            return {CCommandLineInfo::Shell::Help, {}, {}};
        } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            return {CCommandLineInfo::Shell::Invalid,
                    {},
                    QStringLiteral("quellane : option inconnue « %1 » (voir quellane --help)")
                        .arg(argument)};
        } else if (info.command == CCommandLineInfo::Shell::FileOpen) {
            return {CCommandLineInfo::Shell::Invalid,
                    {},
                    QStringLiteral("quellane : un seul fichier à la fois (« %1 » en trop)")
                        .arg(argument)};
        } else {
            info.command = CCommandLineInfo::Shell::FileOpen;
            info.fileName = argument;
        }
    }
    return info;
}

bool AnswerInformationRequest(const CCommandLineInfo& info) {
    if (info.command == CCommandLineInfo::Shell::Version) {
        std::printf("quellane %s\n", QUELLANE_VERSION);
        return true;
    }
    if (info.command == CCommandLineInfo::Shell::Help) {
        std::fputs(Usage, stdout);
        return true;
    }
    return false;
}

bool ReportInvalidCommandLine(const CCommandLineInfo& info) {
    if (info.command != CCommandLineInfo::Shell::Invalid) {
        return false;
    }
    std::fprintf(stderr, "%s\n", info.error.toUtf8().constData());
    return true;
}
