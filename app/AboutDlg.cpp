#include "app/AboutDlg.h"

#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : CDialog(AboutBoxTemplate(), parent), versionText(QStringLiteral("Ostrale version 1.0")) {}

bool CAboutDlg::DoDataExchange(bool save) {
    return DDX_Text(save, IdcVersionText, versionText);
}
