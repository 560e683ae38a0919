# The link and the models turn the event loop in one place only, CBoxWaits::serveOneTurn, which marks
# what it serves as served inside a wait: a loop turned anywhere else under device/ would serve a press
# or a pass that the scheduler takes for code outside every wait.
# Run by ctest with -DSOURCE_DIR=...
file(GLOB_RECURSE sources "${SOURCE_DIR}/device/*.cpp" "${SOURCE_DIR}/device/*.h")
set(found "")
foreach(source ${sources})
    get_filename_component(name "${source}" NAME)
    file(STRINGS "${source}" lines REGEX "processEvents|QEventLoop::exec|\\.exec\\(|->exec\\(")
    if(name STREQUAL "cboxwaits.cpp")
        # serveOneTurn's own call.
        list(LENGTH lines count)
        if(count EQUAL 1)
            continue()
        endif()
    endif()
    foreach(line ${lines})
        list(APPEND found "${source}: ${line}")
    endforeach()
endforeach()
if(found)
    string(REPLACE ";" "\n" found "${found}")
    message(FATAL_ERROR "An event loop turned outside CBoxWaits::serveOneTurn:\n${found}")
endif()
