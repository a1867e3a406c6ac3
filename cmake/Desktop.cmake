# The desktop program `quellane` over Qt 6 Widgets and PrintSupport, in two layers: the platform
# (platform/, what stands in for a Windows platform, the only layer below the program that sees
# Qt) and the desktop (res/, run/ and app/: resources, the run and its worker, the shell). Both
# are static libraries, everything but main, so that the GUI tests and the pace benchmark link
# the very code the program runs.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets PrintSupport)
qt_standard_project_setup()

add_library(quellane-platform STATIC
    platform/ClientDC.cpp
    platform/CmdUI.cpp
    platform/Dialog.cpp
    platform/FileDialog.cpp
    platform/FrenchTranslation.cpp
    platform/MessageBox.cpp
    platform/OpenDialog.cpp
    platform/PainterDC.cpp
    platform/Profile.cpp
    platform/SaveDialog.cpp
    platform/SpinButton.cpp
    platform/View.cpp
    platform/WorkerThread.cpp
)
target_compile_definitions(quellane-platform PUBLIC
                           # No implicit conversions between QString and 8-bit text: every
                           # text says whether it is UTF-8 or Latin-1.
                           QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
# Its drawing contexts are render's DrawTarget.
target_link_libraries(quellane-platform
    PUBLIC quellane-render Qt6::Widgets Qt6::PrintSupport
    PRIVATE quellane_warnings)

add_library(quellane-desktop STATIC
    app/AboutDlg.cpp
    app/CommandLine.cpp
    app/MainFrame.cpp
    app/Microstructure.cpp
    app/OptionsDlg.cpp
    app/QuellaneApp.cpp
    app/QuellaneDoc.cpp
    res/DialogTemplates.cpp
    res/Icons.cpp
    res/MenuResource.cpp
    res/StringTable.cpp
    run/CsvExport.cpp
    run/QuellaneView.cpp
    run/RunState.cpp
    run/SimThread.cpp
)
target_compile_definitions(quellane-desktop PUBLIC QUELLANE_VERSION="${PROJECT_VERSION}")
# The microstructure command reads its image through specimen/, as quellane-batch does.
target_link_libraries(quellane-desktop PUBLIC quellane-platform quellane-specimen quellane-files
                      PRIVATE quellane_warnings)

qt_add_executable(quellane app/main.cpp)
target_link_libraries(quellane PRIVATE quellane-desktop quellane_warnings)

install(TARGETS quellane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES res/quellane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES res/icon128.xpm DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME quellane.xpm)

if(QUELLANE_BUILD_BENCH)
    find_package(benchmark REQUIRED)
    # The pace of the real view and worker at the fast pace, offscreen; about 10 s per case.
    add_executable(gui_pace_bench bench/gui_pace.cpp bench/GuiBenchMain.cpp)
    target_link_libraries(gui_pace_bench PRIVATE quellane-desktop benchmark::benchmark
                          quellane_warnings)
    # One frame stretched onto the view and presented, against the fast pace's period.
    add_executable(gui_surface_bench bench/gui_surface.cpp bench/GuiBenchMain.cpp)
    target_link_libraries(gui_surface_bench PRIVATE quellane-desktop benchmark::benchmark
                          quellane_warnings)
endif()
