#pragma once

#include <QString>

#include "platform/Dialog.h"

// The About box, dialog 100: icon 133, the version line and two credit lines, OK.
class CAboutDlg final : public CDialog {
  public:
    // Without a parent the main window owns the box.
    explicit CAboutDlg(QWidget* parent = nullptr);

    QString versionText;

  protected:
    bool DoDataExchange(bool save) override;
};
