# Every header of the project compiles on its own: the target kw_header_check compiles one
# generated source file per header, which includes that header alone (twice, so that its include
# guard is checked too). It is part of the normal build, so a header that stops being
# self-contained breaks the build at once. The sources only declare, so the target builds fast;
# nothing links against it.
#
# Headers are found in every folder of the source tree except the build trees, deps/ and hidden
# folders, so new folders are checked without further work.

# Headers (relative to the source tree) that do not compile on their own yet and are left out
# for now; each entry goes as soon as its header is fixed.
set(kw_header_check_pending)

file(GLOB_RECURSE kw_all_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
     ${CMAKE_SOURCE_DIR}/*.h)
file(RELATIVE_PATH kw_binary_rel ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})

set(kw_check_sources)
foreach(header ${kw_all_headers})
    if(header MATCHES "^(build[^/]*|deps|\\.[^/]*)/" OR header MATCHES "/\\.")
        continue()
    endif()
    if(NOT kw_binary_rel MATCHES "^\\.\\." AND header MATCHES "^${kw_binary_rel}/")
        continue() # generated headers of an in-tree build
    endif()
    list(FIND kw_header_check_pending ${header} pending)
    if(NOT pending EQUAL -1)
        continue()
    endif()
    string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
    set(source ${CMAKE_BINARY_DIR}/header_check/${source})
    # Written only when the content changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${source} CONTENT "#include <${header}>\n#include <${header}>\n" @ONLY)
    list(APPEND kw_check_sources ${source})
endforeach()

if(kw_check_sources)
    add_library(kw_header_check OBJECT ${kw_check_sources})
    set_target_properties(kw_header_check PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_include_directories(kw_header_check PRIVATE ${CMAKE_SOURCE_DIR})
    # The include directories and definitions every header may rely on: Qt and the project's
    # libraries (with what they pass on, such as third-party include directories).
    target_link_libraries(kw_header_check PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Test)
    foreach(lib Stream Udb Txt Fts Oln2 Gui2 Cv KnotweaveApp)
        if(TARGET ${lib})
            target_link_libraries(kw_header_check PRIVATE ${lib})
        endif()
    endforeach()
    # Only whether each header compiles matters: no optimisation, no debug information.
    target_compile_options(kw_header_check PRIVATE -O0 -g0)
endif()
