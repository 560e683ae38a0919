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
        share/icons/hicolor/64x64/apps/vorlane-remote-control.png
        share/icons/hicolor/scalable/apps/vorlane-remote-control.svg
        share/metainfo/invalid.vorlane.RemoteControl.metainfo.xml)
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
file(READ "${SCRATCH}/share/metainfo/invalid.vorlane.RemoteControl.metainfo.xml" metainfo)
foreach(text "<category>HamRadio</category>" "<launchable type=\"desktop-id\">vorlane-remote-control.desktop</launchable>"
        "<binary>VorlaneRemoteControl</binary>")
    string(FIND "${metainfo}" "${text}" at)
    if(at LESS 0)
        message(FATAL_ERROR "metainfo lacks ${text}")
    endif()
endforeach()
# scripts/setup installs appstream; a machine without it only skips this check.
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
    execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net
            "${SCRATCH}/share/metainfo/invalid.vorlane.RemoteControl.metainfo.xml"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "appstreamcli validate failed:\n${output}")
    endif()
else()
    message(STATUS "appstreamcli not installed: metainfo not validated")
endif()
# The Debian package: the same files below /usr.
execute_process(COMMAND "${CPACK_COMMAND}" -G DEB -B "${SCRATCH}/package" --config "${BUILD_DIR}/CPackConfig.cmake"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB debs "${SCRATCH}/package/*.deb")
if(NOT result EQUAL 0 OR NOT debs)
    message(FATAL_ERROR "cpack built no package:\n${output}")
endif()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
foreach(path ./usr/bin/VorlaneRemoteControl ./usr/share/applications/vorlane-remote-control.desktop
        ./usr/share/icons/hicolor/scalable/apps/vorlane-remote-control.svg
        ./usr/share/metainfo/invalid.vorlane.RemoteControl.metainfo.xml)
    string(FIND "${listing}" " ${path}\n" at)
    if(NOT result EQUAL 0 OR at LESS 0)
        message(FATAL_ERROR "the package lacks ${path}")
    endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "install layout complete")
