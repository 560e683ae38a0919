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
        share/icons/hicolor/16x16/apps/vorlane-remote-control.png
        share/icons/hicolor/24x24/apps/vorlane-remote-control.png
        share/metainfo/invalid.vorlane.RemoteControl.metainfo.xml
        share/doc/vorlane-remote-control/copyright
        share/doc/vorlane-remote-control/changelog.gz
        share/doc/vorlane-remote-control/README.md
        share/doc/vorlane-remote-control/DSEG-LICENSE.txt
        share/man/man1/VorlaneRemoteControl.1.gz
        share/man/man1/vorlane-boxsim.1.gz)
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
# One main category (the freedesktop menu's top level), HamRadio below it.
string(REGEX MATCH "\nCategories=([^\n]*)" categories "${desktop}")
set(main 0)
foreach(category ${CMAKE_MATCH_1})
    if(category MATCHES "^(AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility)$")
        math(EXPR main "${main} + 1")
    endif()
endforeach()
if(NOT main EQUAL 1 OR NOT categories MATCHES "HamRadio")
    message(FATAL_ERROR "desktop entry needs one main category and HamRadio: ${categories}")
endif()
# The small icons are the sizes their directories name.
foreach(size 16 24)
    file(READ "${SCRATCH}/share/icons/hicolor/${size}x${size}/apps/vorlane-remote-control.png" png OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING "${png}" 6 2 w)
    string(SUBSTRING "${png}" 14 2 h)
    math(EXPR w "0x${w}")
    math(EXPR h "0x${h}")
    if(NOT w EQUAL size OR NOT h EQUAL size)
        message(FATAL_ERROR "the ${size}x${size} icon is ${w}x${h}")
    endif()
endforeach()
file(READ "${SCRATCH}/share/doc/vorlane-remote-control/copyright" copyright)
if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
    message(FATAL_ERROR "the copyright file is not in Debian's machine-readable format")
endif()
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
# The manual pages render without a warning (groff comes with man-db; without it only this check is skipped).
find_program(GROFF groff)
if(GROFF)
    foreach(page VorlaneRemoteControl vorlane-boxsim)
        execute_process(COMMAND "${GROFF}" -man -ww -z -Tutf8 "${CMAKE_CURRENT_LIST_DIR}/../resources/man/${page}.1"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0 OR NOT output STREQUAL "")
            message(FATAL_ERROR "the manual page ${page}.1 does not render cleanly:\n${output}")
        endif()
    endforeach()
else()
    message(STATUS "groff not installed: manual pages not checked")
endif()
# The Debian package: the same files below /usr.
execute_process(COMMAND "${CPACK_COMMAND}" -G DEB -B "${SCRATCH}/package" --config "${BUILD_DIR}/CPackConfig.cmake"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB debs "${SCRATCH}/package/*.deb")
if(NOT result EQUAL 0 OR NOT debs)
    message(FATAL_ERROR "cpack built no package:\n${output}")
endif()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
foreach(path ./usr/bin/VorlaneRemoteControl ./usr/bin/vorlane-boxsim ./usr/share/applications/vorlane-remote-control.desktop
        ./usr/share/icons/hicolor/scalable/apps/vorlane-remote-control.svg
        ./usr/share/icons/hicolor/16x16/apps/vorlane-remote-control.png
        ./usr/share/icons/hicolor/24x24/apps/vorlane-remote-control.png
        ./usr/share/metainfo/invalid.vorlane.RemoteControl.metainfo.xml
        ./usr/share/doc/vorlane-remote-control/copyright
        ./usr/share/man/man1/VorlaneRemoteControl.1.gz
        ./usr/share/man/man1/vorlane-boxsim.1.gz)
    string(FIND "${listing}" " ${path}\n" at)
    if(NOT result EQUAL 0 OR at LESS 0)
        message(FATAL_ERROR "the package lacks ${path}")
    endif()
endforeach()
if(listing MATCHES "/usr/share/doc/VorlaneRemoteControl")
    message(FATAL_ERROR "the package puts documentation under the project's name")
endif()
# The executables in the package carry no symbol table, whatever the build type.
execute_process(COMMAND dpkg-deb -x ${debs} "${SCRATCH}/unpacked" RESULT_VARIABLE result)
foreach(program VorlaneRemoteControl vorlane-boxsim)
    execute_process(COMMAND readelf -S "${SCRATCH}/unpacked/usr/bin/${program}"
        OUTPUT_VARIABLE sections RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR sections MATCHES "\\.symtab|\\.debug_")
        message(FATAL_ERROR "${program} in the package is not stripped")
    endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "install layout complete")
