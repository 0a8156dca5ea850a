# What keeps a build from scratch short on a small machine, without changing what is built:
# line-table debug information, a fast linker, a shared precompiled header for the tests and
# compiler caching.

# Compiler cache. Compilations that use a precompiled header are cached only when ccache is told
# to accept the header's macro and time stamps, so it is told here rather than in a machine's
# own ccache.conf.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()

# mold links the many test programs several times faster than the default linker.
option(QV_FAST_LINKER "Link with mold where it is installed" ON)
find_program(QV_MOLD_PROGRAM ld.mold)
if(QV_FAST_LINKER AND QV_MOLD_PROGRAM AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_link_options(-fuse-ld=mold)
endif()

# Error references need file, line and function of each frame: line tables and function entries
# (-g1) give exactly that at a third less compile time than full debug information. Developers
# who step through locals turn this on, or build the Debug type.
option(QV_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo builds" OFF)
if(NOT QV_FULL_DEBUG_INFO)
    target_compile_options(qv_options INTERFACE $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# Precompiled headers for the tests: the standard library, JSON, Qt Widgets and googletest,
# built once and reused by every test program (a third of a test file's compile time is spent
# reading these). The library code compiles without them: there they save little (a light file is
# slower with a large header loaded) and GCC 12 loses its system-header exemption for the
# libstdc++ code a precompiled header brings in, which turns its known -Warray-bounds false
# positives on `std::string(constant) + "text"` into errors. Every test sees Qt Widgets (see
# tests/CMakeLists.txt) because GCC refuses (and -Werror fails) a header compiled with macros the
# test does not define. QtTest stays out: its headers depend on each test program's definitions.
option(QV_PRECOMPILED_HEADERS "Use a shared precompiled header for the tests" ON)

set(QV_PCH_TEST_HEADERS
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string> <string_view>
    <system_error> <thread> <utility> <vector>
    <nlohmann/json.hpp>
    <QByteArray> <QDate> <QDateTime> <QObject> <QString> <QStringList> <QTimer>
    <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox> <QFormLayout>
    <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QListWidget> <QMainWindow> <QMessageBox>
    <QPlainTextEdit> <QPushButton> <QStackedWidget> <QTableView> <QTableWidget> <QVBoxLayout>
    <QWidget>
    <gtest/gtest.h>)

if(QV_PRECOMPILED_HEADERS AND QV_BUILD_TESTS)
    add_library(qv_pch_test STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/empty.cpp)
    target_link_libraries(qv_pch_test PRIVATE qv_options Qt6::Widgets nlohmann_json::nlohmann_json GTest::gtest)
    set_target_properties(qv_pch_test PROPERTIES AUTOMOC OFF)
    target_precompile_headers(qv_pch_test PRIVATE ${QV_PCH_TEST_HEADERS})
endif()

# Gives a test program the shared precompiled header.
function(qv_use_test_pch name)
    if(TARGET qv_pch_test)
        target_precompile_headers(${name} REUSE_FROM qv_pch_test)
    endif()
endfunction()
