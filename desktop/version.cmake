# SPDX-License-Identifier: MIT
# The version's one source is project(VERSION) in CMakeLists.txt. From it and the time of the last
# commit come: qel_version.h for the programs (the target qel_version), and QEL_SOURCE_DATE_EPOCH and
# QEL_RELEASE_DATE, which date the AppStream release, the manual pages and the package's changelog, and
# clamp the package's file times so that two builds of one commit give the same bytes.

set(QEL_VERSION ${PROJECT_VERSION})

# The source's time: SOURCE_DATE_EPOCH from the environment (as Debian's tools set it), else the last
# commit of a checkout, else the stamp that `git archive` writes into a source tarball.
set(QEL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(EXISTS ${CMAKE_SOURCE_DIR}/.git)
    find_package(Git QUIET)
endif()
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
    if(NOT QEL_SOURCE_DATE_EPOCH)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                        OUTPUT_VARIABLE QEL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    # A new commit configures again, so the dates follow it.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path HEAD --git-path logs/HEAD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE git_files OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" git_files "${git_files}")
    foreach(f ${git_files})
        get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
        if(EXISTS ${f})
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
        endif()
    endforeach()
endif()
if(NOT QEL_SOURCE_DATE_EPOCH)
    file(STRINGS ${CMAKE_SOURCE_DIR}/desktop/source-date stamp LIMIT_COUNT 1)
    if(stamp MATCHES "^[0-9]+$")
        set(QEL_SOURCE_DATE_EPOCH ${stamp})
    endif()
endif()
if(NOT QEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No date for this source: not a git checkout nor a tarball from `make dist`; "
                        "set SOURCE_DATE_EPOCH to the time of the source in seconds since 1970")
endif()

# The date of that time (string(TIMESTAMP) reads SOURCE_DATE_EPOCH).
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${QEL_SOURCE_DATE_EPOCH})
string(TIMESTAMP QEL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QEL_RELEASE_TIME_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

# qel_version.h in the build tree: QEL_VERSION for any program or host that links qel_version.
configure_file(${CMAKE_SOURCE_DIR}/desktop/qel_version.h.in ${CMAKE_BINARY_DIR}/generated/qel_version.h @ONLY)
add_library(qel_version INTERFACE)
target_include_directories(qel_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
