/*
 * Keeps the recent-file list in memory between a load and a save, with the most recent path first.
 */
#include "platform/Profile.h"

namespace {

const char* const RecentFileSection = "Recent File List";

// Keys count from 1: index 0 is stored as File1.
QString RecentFileKey(int index) {
    return QStringLiteral("File%1").arg(index + 1);
}

}  // namespace

CProfile::CProfile(const QString& registryKey, const QString& appName)
    : settings(registryKey, appName) {}

void CProfile::LoadStdProfileSettings(int maxFiles) {
    maxRecentFiles = maxFiles;
    recentFiles.clear();
    settings.beginGroup(RecentFileSection);
    for (int i = 0; i < maxRecentFiles; ++i) {
        const QString path = settings.value(RecentFileKey(i)).toString();
        if (!path.isEmpty()) {
            recentFiles.append(path);
        }
    }
    settings.endGroup();
}

void CProfile::AddToRecentFileList(const QString& path) {
    recentFiles.removeAll(path);
    recentFiles.prepend(path);
    // The limit is 0 until LoadStdProfileSettings sets it, and this loop then drops even the path
    // just added.
    while (recentFiles.size() > maxRecentFiles) {
        recentFiles.removeLast();
    }
}

void CProfile::SaveStdProfileSettings() {
    settings.beginGroup(RecentFileSection);
    // Clears the group first, so that a list shorter than the stored one leaves no stale entries.
    settings.remove(QString());
    for (int i = 0; i < recentFiles.size(); ++i) {
        settings.setValue(RecentFileKey(i), recentFiles[i]);
    }
    settings.endGroup();
    settings.sync();
}
