# SPDX-License-Identifier: MIT
# cmake -DSOURCE=... -DBUILD=... -DWERROR=ON|OFF -P configure_windows.cmake: configures the Windows build
# in BUILD with the mingw-w64 toolchain file; its output goes to BUILD.log, shown when it fails.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-w64.cmake
                        -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=${WERROR}
                OUTPUT_FILE ${BUILD}.log ERROR_FILE ${BUILD}.log RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(READ ${BUILD}.log log)
    message(FATAL_ERROR "${log}The Windows build did not configure (${BUILD}.log)")
endif()
