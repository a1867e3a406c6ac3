#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// The application's per-user profile: organisation registryKey, application appName (on Linux a
// file under ~/.config/registryKey/), holding the recent-file list of the original framework.
class CProfile {
  public:
    CProfile(const QString& registryKey, const QString& appName);

    // Reads the recent-file list, keeping at most maxFiles entries.
    void LoadStdProfileSettings(int maxFiles);
    // Puts path first in the recent-file list; the oldest entry falls off when it is full.
    void AddToRecentFileList(const QString& path);
    // Writes the recent-file list back.
    void SaveStdProfileSettings();

    const QStringList& RecentFiles() const { return recentFiles; }

  private:
    QSettings settings;
    int maxRecentFiles = 0;
    QStringList recentFiles;
};
