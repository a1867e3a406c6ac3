#pragma once

#include <QString>
#include <QStringList>

// What the command line asks the program to do.
struct CCommandLineInfo {
    enum class Shell { FileNew, FileOpen, Version, Help, Invalid };
    Shell command = Shell::FileNew;
    QString fileName;  // the file to open, for FileOpen
    QString error;     // the French message, for Invalid
};

// Reads the program's arguments, its own name left out: none asks for a new document, one file
// name for opening it, "--version" and "--help" (or "-h") for those texts; "--" makes the next
// argument a file name. An unknown option or a second file name is invalid.
CCommandLineInfo ParseCommandLine(const QStringList& arguments);

// For --version and --help: writes the answer on standard output and answers true; answers
// false for any other command.
bool AnswerInformationRequest(const CCommandLineInfo& info);

// For an invalid command line: writes its French message on standard error and answers true;
// answers false for any other command.
bool ReportInvalidCommandLine(const CCommandLineInfo& info);
