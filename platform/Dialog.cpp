/*
 * Builds a modal dialog's widgets from a template and moves values between them and a derived
 * class's fields. The constructor scales dialog units to pixels, creates the controls and records
 * those that have an id, which is how the exchange functions find them. DoModal fills the controls
 * before showing the dialog; OK reads them back and closes only if that succeeds, while Cancel
 * closes without reading.
 */
#include "platform/Dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/SpinButton.h"

namespace {

struct BaseUnits {
    int x = 0;
    int y = 0;
};

// The average width of the 52 letters, rounded, and the line height of font.
BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing by 26 gives twice the average, and adding 1 before halving rounds it: a width of
    // 390 gives 15, then 8, for an average of 7.5.
    return {(width / 26 + 1) / 2, metrics.height()};
}

// a x b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    // The 64-bit product cannot overflow. With c = 4, 42 becomes 44 / 4 = 11 and -42 becomes -11;
    // c must be positive.
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

QRect DialogRect(const BaseUnits& units, int x, int y, int width, int height) {
    // Position and size are rounded separately, so edges can shift by a pixel: at a base width of
    // 7, x 2 and width 2 end at 4 + 4 = 8, though 4 units alone scale to 7.
    return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(width, units.x, 4),
                 MulDiv(height, units.y, 8));
}

// The dialog is the parent of each widget and so deletes it.
QWidget* CreateControl(const DialogControl& control, QDialog& dialog) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
        case ControlKind::DefaultButton:
        case ControlKind::Button: {
            auto* button = new QPushButton(text, &dialog);
            // A button that takes the focus answers Return for as long as it has it, and the
            // default button again once the focus leaves, as in the original platform's dialogs.
            button->setAutoDefault(true);
            button->setDefault(control.kind == ControlKind::DefaultButton);
            return button;
        }
        case ControlKind::Label: {
            auto* label = new QLabel(text, &dialog);
            // Plain text keeps Qt from reading markup into a label's text, including text set
            // later.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            return label;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(&dialog);
            if (control.image != nullptr) {
                label->setPixmap(QPixmap(control.image));
            }
            return label;
        }
        case ControlKind::ReadOnlyEdit: {
            auto* edit = new QLineEdit(&dialog);
            edit->setReadOnly(true);
            return edit;
        }
        case ControlKind::SpinButton:
            return new CSpinButton(&dialog);
    }
    return nullptr;
}

}  // namespace

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    // A modal frame with a caption bar and a system menu: no minimise, maximise or help.
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    QFont font = QApplication::font();
    font.setPointSize(dialogTemplate.pointSize);
    // Set before the controls exist, and measured below, so that they inherit the same font their
    // places are computed from.
    setFont(font);
    const BaseUnits units = BaseUnitsOf(font);
    setFixedSize(DialogRect(units, 0, 0, dialogTemplate.width, dialogTemplate.height).size());

    for (const DialogControl& control : dialogTemplate.controls) {
        QWidget* widget = CreateControl(control, *this);
        QRect place = DialogRect(units, control.x, control.y, control.width, control.height);
        if (control.kind == ControlKind::Icon) {
            // A static icon takes the size of its icon, as on the original platform.
            place.setSize(QSize(32, 32));
        }
        widget->setGeometry(place);
        if (control.id != IdStatic) {
            items.emplace_back(control.id, widget);
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            if (control.id == IdOk) {
                connect(button, &QPushButton::clicked, this, &CDialog::OnOK);
            } else if (control.id == IdCancel) {
                connect(button, &QPushButton::clicked, this, &QDialog::reject);
            }
        }
    }
}

int CDialog::DoModal() {
    // If filling the controls is refused, the dialog is never shown and the caller sees a cancel.
    if (!DoDataExchange(false)) {
        return IdCancel;
    }
    return exec() == QDialog::Accepted ? IdOk : IdCancel;
}

QWidget* CDialog::GetDlgItem(int id) const {
    // The first match wins when two controls share an id.
    for (const auto& [itemId, widget] : items) {
        if (itemId == id) {
            return widget;
        }
    }
    return nullptr;
}

void CDialog::SetDlgItemText(int id, const QString& text) {
    QString value = text;
    DDX_Text(false, id, value);
}

void CDialog::OnOK() {
    // A refusal keeps the dialog open but undoes nothing: fields already read back keep their new
    // values.
    if (DoDataExchange(true)) {
        accept();
    }
}

// An id with no edit or label behind it leaves value as it was and still counts as success.
bool CDialog::DDX_Text(bool save, int id, QString& value) {
    QWidget* item = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(item)) {
        if (save) {
            value = edit->text();
        } else {
            edit->setText(value);
        }
    } else if (auto* label = qobject_cast<QLabel*>(item)) {
        if (save) {
            value = label->text();
        } else {
            label->setText(value);
        }
    }
    return true;
}

bool CDialog::DDX_Text(bool save, int id, int& value) {
    // Starting from the current value means that a missing control parses back to the same number
    // when saving.
    QString text = QString::number(value);
    DDX_Text(save, id, text);
    if (!save) {
        return true;
    }
    bool ok = false;
    // Surrounding spaces are accepted; an empty text, 1.5 or a number beyond the range of int is
    // refused, and value then stays unchanged.
    const int read = text.trimmed().toInt(&ok);
    if (!ok) {
        Refuse(id, QStringLiteral("Entrez un nombre entier."));
        return false;
    }
    value = read;
    return true;
}

bool CDialog::DDV_MaxChars(bool save, int id, const QString& value, int count) {
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
    if (!save) {
        if (edit != nullptr) {
            // Qt also cuts a text already in the edit down to this length.
            edit->setMaxLength(count);
        }
        return true;
    }
    // This checks value, not the edit, so the DDX_Text call that reads value must come first. With
    // a count of 10, 10 characters pass and 11 are refused.
    if (value.size() > count) {
        Refuse(id, QStringLiteral("Entrez au plus %1 caractères.").arg(count));
        return false;
    }
    return true;
}

void CDialog::Refuse(int id, const QString& message) {
    ShowMessageBox(this, message, QApplication::applicationName(), MessageButtons::Ok,
                   MessageIcon::Warning);
    if (QWidget* item = GetDlgItem(id)) {
        item->setFocus();
    }
}
