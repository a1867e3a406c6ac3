#pragma once

// Numeric identifiers of the program's resources and commands. The numbers are fixed: they are
// the identifiers the menus, accelerators and dialogs have always used.

// The main frame's menu, accelerator table, icon and document string.
inline constexpr int IdrMainFrame = 128;
inline constexpr int IdiAbout = 133;
inline constexpr int IddAboutBox = 100;
inline constexpr int IddOptions = 131;

// The program's own commands.
inline constexpr int CommandStart = 32771;
inline constexpr int CommandStop = 32772;
inline constexpr int CommandInitialise = 32773;
inline constexpr int CommandOptions = 32774;
inline constexpr int CommandFast = 32775;  // "Rapide"; 32776 carries no item
inline constexpr int CommandSlow = 32777;  // "Lente"
inline constexpr int CommandSave = 32778;
inline constexpr int CommandMicrostructure = 32779;

// The framework's standard commands.
inline constexpr int CommandFileNew = 57600;
inline constexpr int CommandFileOpen = 57601;
inline constexpr int CommandFileSave = 57603;
inline constexpr int CommandFilePrintSetup = 57606;
inline constexpr int CommandFilePrint = 57607;
inline constexpr int CommandFilePrintDirect = 57608;
inline constexpr int CommandFilePrintPreview = 57609;
inline constexpr int CommandEditCopy = 57634;
inline constexpr int CommandEditCut = 57635;
inline constexpr int CommandEditPaste = 57637;
inline constexpr int CommandEditUndo = 57643;
inline constexpr int CommandAppAbout = 57664;
inline constexpr int CommandAppExit = 57665;
inline constexpr int CommandNextPane = 57680;
inline constexpr int CommandPrevPane = 57681;

// Strings.
inline constexpr int IdsAppName = 57344;

// Controls; OK and Cancel are every dialog's (platform/DialogTemplate.h).
inline constexpr int IdcVersionText = 1007;
inline constexpr int IdcPorositySpin = 1001;
inline constexpr int IdcPorosityEdit = 1002;
inline constexpr int IdcIonEdit = 1003;
inline constexpr int IdcIonSpin = 1004;
inline constexpr int IdcPorosityLabel = 1005;
inline constexpr int IdcIonLabel = 1006;
inline constexpr int IdcRowsLabel = 1007;
inline constexpr int IdcColumnsLabel = 1008;
inline constexpr int IdcRowsSpin = 1009;
inline constexpr int IdcRowsEdit = 1010;
inline constexpr int IdcColumnsEdit = 1011;
inline constexpr int IdcColumnsSpin = 1012;
