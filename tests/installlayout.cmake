# Installs the build into a scratch prefix and checks what an operator's system receives.
# Run by ctest with -DBUILD_DIR=... -DSCRATCH=...
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${SCRATCH}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path
        bin/VorlaneRemoteControl
        bin/vorlane-boxsim
        share/applications/vorlane-remote-control.desktop
        share/icons/hicolor/64x64/apps/vorlane-remote-control.png)
    if(NOT EXISTS "${SCRATCH}/${path}")
        message(FATAL_ERROR "missing after install: ${path}")
    endif()
endforeach()
file(READ "${SCRATCH}/share/applications/vorlane-remote-control.desktop" desktop)
foreach(line "Exec=VorlaneRemoteControl" "Icon=vorlane-remote-control" "Type=Application")
    string(FIND "${desktop}" "${line}" at)
    if(at LESS 0)
        message(FATAL_ERROR "desktop entry lacks ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "install layout complete")
