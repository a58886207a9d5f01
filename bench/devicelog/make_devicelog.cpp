// Writes a synthetic device log of the given size, for timing the log tool as a whole process:
//   make_devicelog MIB FILE [SEED]
#include "log_generator.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_devicelog MIB FILE [SEED]\n");
        return 2;
    }
    const qsizetype mib = std::atoll(argv[1]);
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 12345u;
    const QByteArray log = quillark::bench::make_log(mib * 1024 * 1024, seed);
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(log) != log.size() || !file.flush()) {
        std::fprintf(stderr, "make_devicelog: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
