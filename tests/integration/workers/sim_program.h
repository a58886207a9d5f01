#pragma once
// The virtual devices' program for the worker tests: the build's own unless QUILLARK_BIN_DIR
// names another (an installed tree).
#include "child_process.h"

#include <QString>
#include <QtGlobal>

namespace quillark::testing {

inline QString sim_program()
{
    if (qEnvironmentVariableIsEmpty("QUILLARK_BIN_DIR"))
        return QStringLiteral(QUILLARK_WORKERS_TEST_BIN_DIR "/quillark-sim");
    return bin_path(QStringLiteral("quillark-sim"));
}

} // namespace quillark::testing
