// The options dialog and the "Options" command.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "DesktopFixture.h"
#include "app/OptionsDlg.h"
#include "core/SimSettings.h"
#include "platform/SpinButton.h"
#include "tests/core/CoreTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Tests the options dialog on its own and the command that applies it. The first tests open
// COptionsDlg through RunDialog, whose callback steps values, reads texts and closes the dialog.
// The later ones send CommandOptions to the frame through OptionsCommandTest::RunOptions, which
// answers the dialog and the confirmation behind its OK button, then compare globals such as
// g_settings, g_lattice and g_scene with what that answer allows. In both, the callback has to be
// registered before the modal call, because that call does not return until the dialog is closed.
QString ItemText(const CDialog& dialog, int id) {
    const QWidget* item = dialog.GetDlgItem(id);
    if (const auto* edit = qobject_cast<const QLineEdit*>(item)) {
        return edit->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(item)) {
        return label->text();
    }
    // A missing item, or one that is neither a field nor a label, gives an empty string, so the
    // caller's comparison with the expected text fails and the test goes on.
    return {};
}

// The id must belong to a spin button of the dialog, since the result of the cast is dereferenced
// at once.
CSpinButton& Spin(const CDialog& dialog, int id) {
    return *dynamic_cast<CSpinButton*>(dialog.GetDlgItem(id));
}

// Looks the button up by its exact text and clicks the first match. Without a match it records a
// failure and leaves the dialog open, so the modal call that waits for it goes on waiting.
void ClickButton(QWidget& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// The starting point of most cases here: 70 rows, 80 columns, 40 % ions and 50 % porosity, as the
// first test reads them from the dialog.
SimSettings Defaults() {
    SimSettings settings;
    SetDefaultSettings(settings);
    return settings;
}

// Runs the dialog on settings; act works on it while it is open and must close it.
int RunDialog(COptionsDlg& dialog, const std::function<void(COptionsDlg&)>& act) {
    // Registered before DoModal, which blocks. Capturing act and dialog by reference works because
    // both outlive that call.
    WhenModalAppears([&](QWidget&) { act(dialog); });
    return dialog.DoModal();
}

TEST(OptionsDialogTest, OpensWithTheTextsOfTheSettings) {
    COptionsDlg dialog(Defaults(), nullptr);
    RunDialog(dialog, [](COptionsDlg& open) {
        EXPECT_EQ(open.windowTitle(), QStringLiteral("Options"));
        // The settings hold the solid share and the dialog shows its complement: a solidPercent of
        // 99 appears as a porosity of 1 %.
        EXPECT_EQ(ItemText(open, IdcPorosityEdit), QStringLiteral("50 %"));
        EXPECT_EQ(ItemText(open, IdcIonEdit), QStringLiteral("40 %"));
        EXPECT_EQ(ItemText(open, IdcRowsEdit), QStringLiteral("70"));
        EXPECT_EQ(ItemText(open, IdcColumnsEdit), QStringLiteral("80"));
        EXPECT_EQ(ItemText(open, IdcPorosityLabel), QStringLiteral("Porosité du béton"));
        EXPECT_EQ(ItemText(open, IdcIonLabel), QStringLiteral("Densité des particules"));
        EXPECT_EQ(ItemText(open, IdcRowsLabel), QStringLiteral("Nombre de lignes"));
        EXPECT_EQ(ItemText(open, IdcColumnsLabel), QStringLiteral("Nombre de colonnes"));
        // The fields are read-only, so a value changes by steps and not by typing, and the range
        // rules apply to the steps alone.
        for (int id : {IdcPorosityEdit, IdcIonEdit, IdcRowsEdit, IdcColumnsEdit}) {
            EXPECT_TRUE(qobject_cast<QLineEdit*>(open.GetDlgItem(id))->isReadOnly()) << id;
        }
        EXPECT_NE(open.GetDlgItem(IdOk), nullptr);
        EXPECT_EQ(qobject_cast<QPushButton*>(open.GetDlgItem(IdCancel))->text(),
                  QStringLiteral("Cancel"));
        ClickButton(open, QStringLiteral("Cancel"));
    });
}

TEST(OptionsDialogTest, EachSpinStepsWithinItsRangeAndDropsAStepThatLeavesIt) {
    // One row of the table: the settings the dialog opens with, the spin button to step, the field
    // to read and the text expected after the last delta.
    struct Case {
        const char* name;
        SimSettings settings;
        int spin;
        int edit;
        // Applied in order. A negative delta raises the value and a positive one lowers it, so -1
        // takes 40 % ions to 41 %.
        std::vector<int> deltas;
        const char* text;
    };
    const SimSettings d = Defaults();
    // Settings in braces are rows, columns, ion percent, solid percent. A step that would leave
    // the range is dropped whole, not cut to the limit: +50 on 40 % ions leaves 40 %, not 1 %.
    // Columns move by four: 80 reaches 140 in 15 steps and the 16th is dropped, and it reaches 52
    // in 7 steps with the 8th dropped. Off the grid, a delta of -3 from 109 goes to 112 first and
    // then twice four further, to 120.
    const Case cases[] = {
        {"ions up", d, IdcIonSpin, IdcIonEdit, {-1}, "41 %"},
        {"ions down", d, IdcIonSpin, IdcIonEdit, {+1, +1}, "38 %"},
        {"ions not below 1", {70, 80, 1, 50}, IdcIonSpin, IdcIonEdit, {+1}, "1 %"},
        {"ions up to 100", {70, 80, 99, 50}, IdcIonSpin, IdcIonEdit, {-1, -1}, "100 %"},
        {"ions big step kept", d, IdcIonSpin, IdcIonEdit, {-5}, "45 %"},
        {"ions big step dropped", d, IdcIonSpin, IdcIonEdit, {+50}, "40 %"},
        {"porosity up", d, IdcPorositySpin, IdcPorosityEdit, {-1}, "51 %"},
        {"porosity reaches 0", {70, 80, 40, 99}, IdcPorositySpin, IdcPorosityEdit, {+1, +1}, "0 %"},
        {"porosity reaches 100",
         {70, 80, 40, 1},
         IdcPorositySpin,
         IdcPorosityEdit,
         {-1, -1},
         "100 %"},
        {"rows up", d, IdcRowsSpin, IdcRowsEdit, {-1}, "71"},
        {"rows not above 100", {100, 80, 40, 50}, IdcRowsSpin, IdcRowsEdit, {-1}, "100"},
        {"rows not below 40", {40, 80, 40, 50}, IdcRowsSpin, IdcRowsEdit, {+1}, "40"},
        {"columns up by four", d, IdcColumnsSpin, IdcColumnsEdit, {-1}, "84"},
        {"columns down by four", d, IdcColumnsSpin, IdcColumnsEdit, {+1}, "76"},
        {"columns up to 140", d, IdcColumnsSpin, IdcColumnsEdit, std::vector<int>(16, -1), "140"},
        {"columns down to 52", d, IdcColumnsSpin, IdcColumnsEdit, std::vector<int>(8, +1), "52"},
        // An image leaves a count off the grid: each way, the first step lands on it.
        {"off-grid columns up", {70, 109, 40, 50}, IdcColumnsSpin, IdcColumnsEdit, {-1}, "112"},
        {"off-grid columns down", {70, 109, 40, 50}, IdcColumnsSpin, IdcColumnsEdit, {+1}, "108"},
        {"off-grid columns big step",
         {70, 109, 40, 50},
         IdcColumnsSpin,
         IdcColumnsEdit,
         {-3},
         "120"},
        {"off-grid columns up to 140",
         {70, 137, 40, 50},
         IdcColumnsSpin,
         IdcColumnsEdit,
         {-1},
         "140"},
        {"off-grid columns down to 52",
         {70, 53, 40, 50},
         IdcColumnsSpin,
         IdcColumnsEdit,
         {+1},
         "52"},
        {"off-grid columns not above 140",
         {70, 139, 40, 50},
         IdcColumnsSpin,
         IdcColumnsEdit,
         {-1, -1},
         "140"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptionsDlg dialog(c.settings, nullptr);
        RunDialog(dialog, [&](COptionsDlg& open) {
            for (int delta : c.deltas) {
                // Calls the spin button's handler directly, which allows deltas larger than the
                // single step of a click.
                Spin(open, c.spin).onDeltaPos(delta);
            }
            EXPECT_EQ(ItemText(open, c.edit), QString::fromUtf8(c.text));
            ClickButton(open, QStringLiteral("Cancel"));
        });
    }
}

// Going down, 7 of the 20 steps lead from 80 to 52 and the other 13 are dropped. Going up, 22 of
// the 30 lead from 52 to 140 and the other 8 are dropped. The values 48 and 144 would be the next
// ones past each end.
TEST(OptionsDialogTest, ColumnsFrom80NeverShow48Or144) {
    COptionsDlg dialog(Defaults(), nullptr);
    QStringList shown;
    RunDialog(dialog, [&](COptionsDlg& open) {
        for (int i = 0; i < 20; ++i) {
            Spin(open, IdcColumnsSpin).onDeltaPos(+1);
            shown << ItemText(open, IdcColumnsEdit);
        }
        for (int i = 0; i < 30; ++i) {
            Spin(open, IdcColumnsSpin).onDeltaPos(-1);
            shown << ItemText(open, IdcColumnsEdit);
        }
        ClickButton(open, QStringLiteral("OK"));
    });
    EXPECT_FALSE(shown.contains(QStringLiteral("48")));
    EXPECT_FALSE(shown.contains(QStringLiteral("144")));
    EXPECT_TRUE(shown.contains(QStringLiteral("52")));
    EXPECT_EQ(shown.last(), QStringLiteral("140"));
    // After OK the chosen count is read from the dialog object itself, which still exists once its
    // window has closed.
    EXPECT_EQ(dialog.columns, 140);
}

// From any count an image leaves, stepping down then up reaches both ends, and every count
// shown after the first step lies on the grid of 52 + 4k.
TEST(OptionsDialogTest, ColumnsOffTheGridReach52And140) {
    // The starts lie close to both ends and in between. The longest way down is from 137: one step
    // to 136, then 21 steps of four to 52, so 30 steps are enough for each start.
    for (int start : {109, 53, 55, 137, 131}) {
        SCOPED_TRACE(start);
        SimSettings settings = Defaults();
        settings.columns = start;
        COptionsDlg dialog(settings, nullptr);
        QList<int> shown;
        RunDialog(dialog, [&](COptionsDlg& open) {
            for (int i = 0; i < 30; ++i) {
                Spin(open, IdcColumnsSpin).onDeltaPos(+1);
                shown << ItemText(open, IdcColumnsEdit).toInt();
            }
            // Checked between the two loops, because the steps up append to the same list and
            // last() would then give the upper end.
            EXPECT_EQ(shown.last(), 52);
            for (int i = 0; i < 30; ++i) {
                Spin(open, IdcColumnsSpin).onDeltaPos(-1);
                shown << ItemText(open, IdcColumnsEdit).toInt();
            }
            ClickButton(open, QStringLiteral("OK"));
        });
        EXPECT_EQ(shown.last(), 140);
        EXPECT_EQ(dialog.columns, 140);
        for (int columns : shown) {
            EXPECT_EQ((columns - 52) % 4, 0) << columns;
            EXPECT_GE(columns, 52);
            EXPECT_LE(columns, 140);
        }
    }
}

TEST(OptionsDialogTest, TheUpperArrowRaisesAndTheLowerLowers) {
    COptionsDlg dialog(Defaults(), nullptr);
    RunDialog(dialog, [](COptionsDlg& open) {
        CSpinButton& rows = Spin(open, IdcRowsSpin);
        // A click one pixel below the top edge falls on the upper arrow, and one just above the
        // bottom edge on the lower arrow. The rows go 70, 71, then 70 and 69, and Key_Up brings
        // them back to 70.
        QTest::mouseClick(&rows, Qt::LeftButton, {}, QPoint(rows.width() / 2, 1));
        EXPECT_EQ(ItemText(open, IdcRowsEdit), QStringLiteral("71"));
        QTest::mouseClick(&rows, Qt::LeftButton, {}, QPoint(rows.width() / 2, rows.height() - 2));
        QTest::mouseClick(&rows, Qt::LeftButton, {}, QPoint(rows.width() / 2, rows.height() - 2));
        EXPECT_EQ(ItemText(open, IdcRowsEdit), QStringLiteral("69"));
        rows.setFocus();
        QTest::keyClick(&rows, Qt::Key_Up);
        EXPECT_EQ(ItemText(open, IdcRowsEdit), QStringLiteral("70"));
        ClickButton(open, QStringLiteral("Cancel"));
    });
}

TEST(OptionsDialogTest, TabReachesEveryControlInTheTemplatesOrder) {
    COptionsDlg dialog(Defaults(), nullptr);
    RunDialog(dialog, [](COptionsDlg& open) {
        // Starting on OK, ten Tabs visit the other nine controls and come back to OK, which is why
        // IdOk ends the expected list.
        open.GetDlgItem(IdOk)->setFocus(Qt::TabFocusReason);
        const int ids[] = {IdOk,           IdCancel,      IdcPorositySpin, IdcPorosityEdit,
                           IdcIonEdit,     IdcIonSpin,    IdcRowsSpin,     IdcRowsEdit,
                           IdcColumnsEdit, IdcColumnsSpin};
        std::vector<int> reached;
        for (int i = 0; i < 10; ++i) {
            // The key goes to whichever widget has the focus now, so each Tab continues from where
            // the previous one arrived.
            QTest::keyClick(open.focusWidget(), Qt::Key_Tab);
            for (int id : ids) {
                // A focus on a widget outside ids adds nothing to the list, so a detour through
                // such a widget shows as a missing entry.
                if (open.GetDlgItem(id) == open.focusWidget()) {
                    reached.push_back(id);
                }
            }
        }
        EXPECT_EQ(reached, (std::vector<int>{IdCancel, IdcPorositySpin, IdcPorosityEdit, IdcIonEdit,
                                             IdcIonSpin, IdcRowsSpin, IdcRowsEdit, IdcColumnsEdit,
                                             IdcColumnsSpin, IdOk}));
        ClickButton(open, QStringLiteral("Cancel"));
    });
}

// Up and Down step a value from its field or its spin button as the arrows do, same rules.
TEST(OptionsDialogTest, UpAndDownStepTheValueWhereverTheFocusIs) {
    // The item that gets the key and the field that is read are separate, because a key pressed on
    // a spin button changes the text of the field beside it.
    struct Case {
        const char* name;
        SimSettings settings;
        int focused;
        Qt::Key key;
        int edit;
        const char* text;
    };
    const SimSettings d = Defaults();
    const Case cases[] = {
        {"porosity field up", d, IdcPorosityEdit, Qt::Key_Up, IdcPorosityEdit, "51 %"},
        {"porosity field down", d, IdcPorosityEdit, Qt::Key_Down, IdcPorosityEdit, "49 %"},
        {"ions field up", d, IdcIonEdit, Qt::Key_Up, IdcIonEdit, "41 %"},
        {"ions field not below 1", {70, 80, 1, 50}, IdcIonEdit, Qt::Key_Down, IdcIonEdit, "1 %"},
        {"rows field not above 100",
         {100, 80, 40, 50},
         IdcRowsEdit,
         Qt::Key_Up,
         IdcRowsEdit,
         "100"},
        {"rows spin down", d, IdcRowsSpin, Qt::Key_Down, IdcRowsEdit, "69"},
        {"columns field up by four", d, IdcColumnsEdit, Qt::Key_Up, IdcColumnsEdit, "84"},
        {"columns field down by four", d, IdcColumnsEdit, Qt::Key_Down, IdcColumnsEdit, "76"},
        {"columns field not above 140",
         {70, 140, 40, 50},
         IdcColumnsEdit,
         Qt::Key_Up,
         IdcColumnsEdit,
         "140"},
        {"another key does nothing", d, IdcRowsEdit, Qt::Key_Left, IdcRowsEdit, "70"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptionsDlg dialog(c.settings, nullptr);
        RunDialog(dialog, [&](COptionsDlg& open) {
            QWidget* item = open.GetDlgItem(c.focused);
            item->setFocus(Qt::TabFocusReason);
            QTest::keyClick(item, c.key);
            EXPECT_EQ(ItemText(open, c.edit), QString::fromUtf8(c.text));
            ClickButton(open, QStringLiteral("Cancel"));
        });
    }
}

// DoModal returns the id of the button that closed the dialog, so the result tells which one
// Return pressed. A value field is not a button, and there the default one, OK, is pressed.
TEST(OptionsDialogTest, ReturnPressesTheFocusedButtonElseTheDefaultOne) {
    struct Case {
        const char* name;
        int focused;
        int result;
    };
    const Case cases[] = {
        {"on Cancel", IdCancel, IdCancel},
        {"on OK", IdOk, IdOk},
        {"on a value", IdcRowsEdit, IdOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptionsDlg dialog(Defaults(), nullptr);
        const int result = RunDialog(dialog, [&](COptionsDlg& open) {
            QWidget* item = open.GetDlgItem(c.focused);
            item->setFocus(Qt::TabFocusReason);
            QTest::keyClick(item, Qt::Key_Return);
            // If Return had no effect the dialog would stay open and RunDialog would never return,
            // so the failure is recorded and the dialog closed by hand.
            if (open.isVisible()) {
                ADD_FAILURE() << "Return closed nothing";
                open.reject();
            }
        });
        EXPECT_EQ(result, c.result);
    }
}

// The answers a test gives: the dialog's button, then the confirmation's when it comes.
enum class Answer { Cancel, OkThenNo, OkThenYes };

// Sends the real command through the frame and records what was seen while its dialogs were open.
// The tests check these records after RunOptions has returned, when both dialogs are gone.
class OptionsCommandTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        View().OnSpeed(CommandFast);
    }

    // Runs "Options"; change works on the open dialog, answer closes it and the confirmation.
    void RunOptions(Answer answer, const std::function<void(COptionsDlg&)>& change = {}) {
        WhenModalAppears([this, answer, change](QWidget& modal) {
            auto& dialog = dynamic_cast<COptionsDlg&>(modal);
            // Read at once, before the pump and before a button is pressed, to see whether the
            // command had stopped the run by the time the dialog appeared.
            runningWhileOpen = g_running;
            const std::int32_t before = StepCount();
            // Handles events for 60 ms with the dialog open, which gives a worker that was still
            // running time to add steps. The difference in the step count is then the number of
            // ticks that slipped through.
            Pump(60ms);
            ticksWhileOpen = StepCount() - before;
            if (change) {
                change(dialog);
            }
            // Cancel brings no confirmation, so no second callback is registered: it would be left
            // waiting for a dialog that does not come.
            if (answer == Answer::Cancel) {
                ClickButton(dialog, QStringLiteral("Cancel"));
                return;
            }
            // Registered before OK is clicked, because the confirmation opens as a result of that
            // click and is modal as well.
            WhenModalAppears([this, answer](QWidget& box) {
                auto& message = dynamic_cast<QMessageBox&>(box);
                confirmation = message.text();
                confirmationCaption = message.windowTitle();
                confirmationIcon = message.icon();
                confirmationButtons = message.standardButtons();
                message.button(answer == Answer::OkThenYes ? QMessageBox::Yes : QMessageBox::No)
                    ->click();
            });
            ClickButton(dialog, QStringLiteral("OK"));
        });
        // Blocks until the dialog and, after OK, the confirmation are closed. The callback above
        // has filled the fields by the time this returns.
        Frame().OnCommand(CommandOptions);
    }

    // Runs one tick with an estimate, so that the caption shows under the frame.
    void SetEstimateAndShowCaption() {
        {
            // The inner scope releases g_simLock before the run starts, so the wait for a tick
            // does not hold it.
            const std::lock_guard guard(g_simLock);
            g_lattice->coefficient = 0.3;
        }
        View().OnStart();
        WaitForTicks(1);
        View().OnStop();
        // Checks the caption area under a frame of 400 by 470 pixels, the size for 80 columns and
        // 70 rows. A failed ASSERT leaves this helper only; the calling test continues.
        ASSERT_TRUE(HasInk(Surface(), CaptionRect(400, 470)));
    }

    // The initial values here and below differ from what the tests expect (false, 0, a text,
    // NoIcon), so a callback that did not run cannot pass for a good result.
    bool runningWhileOpen = true;
    std::int32_t ticksWhileOpen = -1;
    QString confirmation;
    QString confirmationCaption;
    QMessageBox::Icon confirmationIcon = QMessageBox::Warning;
    QMessageBox::StandardButtons confirmationButtons;
};

// The parts of a run that a rebuild would change, copied so that they can be compared after the
// command.
struct RunSnapshot {
    SimSettings settings;
    // Taken from g_threadParams, the worker's own copy of the percentage, which could differ from
    // the one in settings.
    std::int32_t ionPercent;
    std::int32_t stepCount;
    std::int32_t sampleCount;
    std::vector<CellCode> cells;
};

RunSnapshot Snapshot() {
    // One lock covers all the reads, so the counters and the cells belong to the same moment. The
    // values in the braces follow the order of the members of RunSnapshot.
    const std::lock_guard guard(g_simLock);
    return {g_settings, g_threadParams->ionPercent, g_stepCount, g_lattice->series.sampleCount,
            CellGrid(*g_lattice)};
}

// Compares member by member, so a failure names the setting that differs.
void ExpectSameSettings(const SimSettings& a, const SimSettings& b) {
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.columns, b.columns);
    EXPECT_EQ(a.ionPercent, b.ionPercent);
    EXPECT_EQ(a.solidPercent, b.solidPercent);
}

class UnconfirmedOptionsTest : public OptionsCommandTest,
                               public ::testing::WithParamInterface<Answer> {};

TEST_P(UnconfirmedOptionsTest, LeaveTheSettingsAndTheRunUntouched) {
    View().OnStart();
    // Runs long enough to move the counters and cells away from their initial state; otherwise an
    // unwanted rebuild could go unnoticed. The run is stopped before the snapshot, since a later
    // tick would change the counts as well.
    WaitForTicks(35);
    View().OnStop();
    const RunSnapshot before = Snapshot();
    RunOptions(GetParam(), [](COptionsDlg& dialog) {
        // Four accepted steps, to 73 rows, 30 % ions, 55 % porosity and 76 columns, so the dialog
        // really holds other values when it is abandoned.
        dialog.OnDeltaposRows(-3);
        dialog.OnDeltaposIons(+10);
        dialog.OnDeltaposPorosity(-5);
        dialog.OnDeltaposColumns(+1);
    });
    const RunSnapshot after = Snapshot();
    ExpectSameSettings(after.settings, before.settings);
    EXPECT_EQ(after.ionPercent, before.ionPercent);
    EXPECT_EQ(after.stepCount, before.stepCount);
    EXPECT_EQ(after.sampleCount, before.sampleCount);
    EXPECT_EQ(after.cells, before.cells);

    // Opened again, the dialog starts from the settings, not from the abandoned values.
    COptionsDlg again(g_settings, &View());
    RunDialog(again, [](COptionsDlg& open) {
        EXPECT_EQ(ItemText(open, IdcRowsEdit), QStringLiteral("70"));
        EXPECT_EQ(ItemText(open, IdcIonEdit), QStringLiteral("40 %"));
        ClickButton(open, QStringLiteral("Cancel"));
    });
}

// OkThenYes is left out because that answer does rebuild the run.
INSTANTIATE_TEST_SUITE_P(CancelOrNo, UnconfirmedOptionsTest,
                         ::testing::Values(Answer::Cancel, Answer::OkThenNo));

TEST_F(OptionsCommandTest, OkAndYesWithoutChangeStillRebuildsTheRun) {
    View().OnStart();
    // The steps made here are what gives the zero counts below their meaning: the settings stay
    // equal, so the counters are the sign that the run was rebuilt.
    WaitForTicks(35);
    View().OnStop();
    RunOptions(Answer::OkThenYes);
    EXPECT_EQ(confirmation, QStringLiteral("Pour appliquer ces changements, il faut "
                                           "réinitialiser la position des particules.\n\n"
                                           "Continuer ?\n"));
    EXPECT_EQ(confirmationCaption, QStringLiteral("Changement d'options"));
    EXPECT_EQ(confirmationIcon, QMessageBox::NoIcon);
    EXPECT_EQ(confirmationButtons, QMessageBox::Yes | QMessageBox::No);
    const RunSnapshot after = Snapshot();
    ExpectSameSettings(after.settings, Defaults());
    EXPECT_EQ(after.stepCount, 0);
    EXPECT_EQ(after.sampleCount, 0);
}

TEST_F(OptionsCommandTest, TheNewSettingsReachTheLatticeTheFrameAndTheWorker) {
    RunOptions(Answer::OkThenYes, [](COptionsDlg& dialog) {
        dialog.OnDeltaposRows(-2);      // 72 rows
        dialog.OnDeltaposColumns(+1);   // 76 columns
        dialog.OnDeltaposIons(-60);     // 100 % ions
        dialog.OnDeltaposPorosity(-5);  // 55 % porosity
    });
    {
        const std::lock_guard guard(g_simLock);
        // The last number is the solid share, 100 - 55 = 45. The percentage of ions is checked
        // again in g_threadParams, where the worker's copy lives.
        ExpectSameSettings(g_settings, {72, 76, 100, 45});
        EXPECT_EQ(g_threadParams->ionPercent, 100);
        EXPECT_EQ(g_lattice->rows, 72);
        EXPECT_EQ(g_lattice->columns, 76);
        // A column is 5 pixels wide, so 76 columns give 380. The height is 5 pixels a row plus
        // 120: 72 * 5 + 120 = 480.
        EXPECT_EQ(g_scene->width, 380);
        EXPECT_EQ(g_scene->height, 480);
    }
    EXPECT_GE(View().height(), 480 + 18);
    View().OnStart();
    WaitForTicks(1);
    View().OnStop();
    // The first tick tops the reservoir up to the new concentration: every one of its cells,
    // where the old 40 % would leave the places that the walk emptied.
    const std::lock_guard guard(g_simLock);
    int reservoirIons = 0;
    for (int row = 1; row <= 72; ++row) {
        for (int column = 1; column <= ReservoirWidth; ++column) {
            // Cells are counted from 1 in both directions, and a comparison that holds adds 1. The
            // expected sum is 8 reservoir columns times 72 rows, 576 ions.
            reservoirIons += g_lattice->GetCell(row, column) == CellIon;
        }
    }
    EXPECT_EQ(reservoirIons, 8 * 72);
}

class SmallerRunTest : public OptionsCommandTest, public ::testing::WithParamInterface<bool> {};

// The window shrinks to the smaller frame and its caption; a maximised one keeps its size, and
// nothing of the old frame stays outside the new one.
TEST_P(SmallerRunTest, LeavesNothingOfTheOldFrameOutsideItsOwn) {
    const bool maximised = GetParam();
    if (maximised) {
        Frame().showMaximized();
        // Waits until the view is taller than its normal 493 pixels, so that the size kept in
        // before is the maximised one.
        ASSERT_TRUE(WaitUntil([this] { return View().height() > 470 + 23; }));
    }
    SetEstimateAndShowCaption();
    const QSize before = View().size();
    RunOptions(Answer::OkThenYes, [](COptionsDlg& dialog) {
        // Both deltas end exactly on the lower limits, 70 - 30 = 40 rows and 80 - 7 * 4 = 52
        // columns, which gives the smallest frame the dialog allows.
        dialog.OnDeltaposRows(+30);    // 40 rows
        dialog.OnDeltaposColumns(+7);  // 52 columns
    });
    // The new size is waited for, not read at once. The normal window shrinks to 52 * 5 = 260 by
    // 40 * 5 + 120 = 320 pixels, plus 23 for the caption and its margins; a maximised one must
    // keep the size it had.
    ASSERT_TRUE(
        WaitUntil([&] { return View().size() == (maximised ? before : QSize(260, 320 + 23)); }));
    const QImage surface = Surface();
    const std::lock_guard guard(g_simLock);
    ASSERT_EQ(g_scene->width, 260);
    ASSERT_EQ(g_scene->height, 320);
    EXPECT_EQ(surface.size(), View().size());
    // To the right of the new frame. In the normal window this strip has no width; it matters when
    // the view stays maximised.
    EXPECT_TRUE(IsWhite(surface, QRect(260, 0, surface.width() - 260, surface.height())));
    // Below the new frame, where the old one reached down to 470. The caption's place lies here
    // too and must be white, since the rebuild clears the estimate.
    EXPECT_TRUE(IsWhite(surface, QRect(0, 320, 260, surface.height() - 320)));
}

INSTANTIATE_TEST_SUITE_P(NormalOrMaximised, SmallerRunTest, ::testing::Bool(),
                         [](const auto& testInfo) {
                             return testInfo.param ? "Maximised" : "Normal";
                         });

TEST_F(OptionsCommandTest, ConfirmedOptionsClearTheCaptionAndTheNextEstimateIsDrawn) {
    SetEstimateAndShowCaption();
    RunOptions(Answer::OkThenYes);
    EXPECT_TRUE(IsWhite(Surface(), CaptionRect(400, 470)));
    {
        const std::lock_guard guard(g_simLock);
        // The marker differs from the 0.3 that the helper sets both times, so the same estimate
        // still counts as a new one after the rebuild.
        EXPECT_EQ(g_lastShownCoefficient, -1.0);
    }
    // Repeats the whole check: one more tick with the same estimate must put ink in the caption
    // area that was white a moment ago.
    SetEstimateAndShowCaption();
}

class OptionsWhileRunningTest : public OptionsCommandTest,
                                public ::testing::WithParamInterface<Answer> {};

TEST_P(OptionsWhileRunningTest, TheWorkerStandsStillDuringTheCommandAndRunsAfter) {
    View().OnStart();
    // Waiting for two ticks makes sure that the worker is really at work when the command arrives.
    WaitForTicks(2);
    RunOptions(GetParam());
    EXPECT_FALSE(runningWhileOpen);
    EXPECT_EQ(ticksWhileOpen, 0);
    EXPECT_TRUE(g_running);
    // The flag alone would not show that the worker is active again; two more ticks do.
    WaitForTicks(2);
}

TEST_P(OptionsWhileRunningTest, APausedRunStaysPaused) {
    View().OnStart();
    WaitForTicks(2);
    View().OnStop();
    RunOptions(GetParam());
    EXPECT_FALSE(g_running);
    // Read after the command, not before it, because OkThenYes sets the count back to 0. What
    // matters is that it does not move during the next 60 ms.
    const std::int32_t after = StepCount();
    Pump(60ms);
    EXPECT_EQ(StepCount(), after);
}

// Yes rebuilds the run while Cancel and No leave it alone, yet with all three a running worker
// must resume and a paused one stay paused.
INSTANTIATE_TEST_SUITE_P(EveryAnswer, OptionsWhileRunningTest,
                         ::testing::Values(Answer::Cancel, Answer::OkThenNo, Answer::OkThenYes));

}  // namespace
