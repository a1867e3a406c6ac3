#pragma once

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

#include "platform/DialogTemplate.h"

// A modal dialog built from a dialog template, filled and read back by its data exchange.
//
// Positions and sizes in dialog units become pixels through the dialog font's base units, as
// the original platform's dialog manager converts them: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height. The dialog font is
// the application's font family at the template's point size.
class CDialog : public QDialog {
  public:
    CDialog(const DialogTemplate& dialogTemplate, QWidget* parent);

    // Runs the dialog: the data exchange fills the controls, the user works, and OK closes it
    // once the exchange has read the controls back. Answers IdOk or IdCancel.
    int DoModal();

    // The control with id, or null; controls without an id cannot be found.
    QWidget* GetDlgItem(int id) const;
    // Sets the text of the label or edit with id.
    void SetDlgItemText(int id, const QString& text);

  protected:
    // Moves the fields to the controls (save false) or back (save true). Answers false when a
    // value is refused; the dialog then stays open.
    virtual bool DoDataExchange(bool save) = 0;

    // Exchanges the text of a label or an edit with value.
    bool DDX_Text(bool save, int id, QString& value);
    // Exchanges a decimal integer; reading refuses a text that is not one, with a message.
    bool DDX_Text(bool save, int id, int& value);
    // Limits the edit to count characters; reading refuses a longer text, with a message.
    bool DDV_MaxChars(bool save, int id, const QString& value, int count);

  private:
    void OnOK();
    void Refuse(int id, const QString& message);

    std::vector<std::pair<int, QWidget*>> items;
};
