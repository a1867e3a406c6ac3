#pragma once

#include "platform/View.h"

class CCmdUI;
class QPrinter;

// The one view of the program. It owns the run, held in the process-wide run state (RunState.h)
// rather than in members: it creates the run at its initial update, paints it, handles the
// "Programme" commands and ends the run when it goes.
class CQuellaneView final : public CView {
  public:
    // printer keeps the print settings of the application.
    CQuellaneView(QPrinter& sharedPrinter, QWidget* parent = nullptr);
    // Teardown: OnFinalRelease.
    ~CQuellaneView() override;

    // Creates the run, paused: time seed, default settings, scene canvas, seeded lattice, first
    // frame, parameter block and the worker created suspended. A repeated initial update (new
    // or open document) rebuilds the run in place instead: default settings, concentration
    // included, a new lattice at step count 0, the one worker kept running or paused as it was.
    void OnInitialUpdate() override;
    // Paints the frame and, when there is an estimate, the caption; takes the lock.
    void OnDraw(DrawTarget& dc) override;

    // "Démarrer": resumes the worker unless it is running.
    void OnStart();
    // "Arrêter": pauses the worker between two ticks if it is running.
    void OnStop();
    // "Initialiser": rebuilds the scene canvas and the lattice from g_settings, on the run's
    // specimen when it has one, step count 0, clears the previous run's caption and repaints;
    // whether the worker runs is left as it was. Fits the window to the new frame and its
    // caption.
    void OnInitialise();
    // The pace items: id is the command id, 32775 to 32777.
    void OnSpeed(int id);
    // Radio mark of a pace item: on when its id is the chosen pace.
    void OnUpdateSpeed(CCmdUI& item);
    // "Options": pauses a running worker, runs the options dialog and, after OK and Yes to the
    // confirmation, writes the four settings and rebuilds the run on a random lattice; resumes
    // the worker if, and only if, this command paused it. Defined with the dialog, in
    // app/OptionsDlg.cpp.
    void OnOptions();
    // "Microstructure…": pauses a running worker as "Options" does, asks for a segmented image
    // and rebuilds the run with it as the specimen: rows and columns from its size, porosity
    // its own in whole percent. An image that cannot serve is reported and changes nothing.
    // Defined in app/Microstructure.cpp.
    void OnMicrostructure();
    // "Sauvegarder": asks for a file, without the lock, and writes the breakthrough series of
    // one moment into it; reports a file that cannot be opened or written, leaving any earlier
    // file as it was.
    void OnSave();
    // Stops the worker in any state, waiting at most for the rest of a tick, and frees the run.
    void OnFinalRelease();

    // The view's command table: runs the handler of id and answers true, or answers false.
    bool OnCmdMsg(int id);
    // The view's command-update table: updates item and answers true, or answers false.
    bool OnUpdateCmdUI(CCmdUI& item);

  private:
    // Paints the whole client area white, clearing what the previous frame leaves outside a
    // smaller new one.
    void ClearClientArea();
};
