// The line database at a line's scale, against the server named by QUILLARK_BENCH_DB, which
// scale.sh has filled with generated attempts: the latency of the duplicate look-up with the
// claim (and its release) as a station makes them, median and 99th percentile, and the
// report of one day, one week and one month.
//
//   bench_line_scale FIRST_DAY MODULES     (the generated data's first day, yyyy-MM-dd, and the
//                                           number of module IDs it holds)
#include "station/line_database.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace quillark::station;

namespace {

struct Spread {
    double median_ms = 0;
    double p99_ms = 0;
    double max_ms = 0;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))]; };
    return { at(0.5), at(0.99), v.back() };
}

void print(const char* what, const Spread& s, std::size_t n)
{
    std::printf("%-44s n=%-6zu median %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", what, n, s.median_ms,
        s.p99_ms, s.max_ms);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* url = std::getenv("QUILLARK_BENCH_DB");
    if (!url || argc < 3) {
        std::fprintf(stderr, "usage: QUILLARK_BENCH_DB=URL bench_line_scale FIRST_DAY MODULES\n");
        return 2;
    }
    const QDate first = QDate::fromString(QString::fromLatin1(argv[1]), Qt::ISODate);
    const qint64 modules = std::atoll(argv[2]);
    LineDatabase db(parse_database_url(QString::fromUtf8(url)));
    std::mt19937_64 random(42);
    std::uniform_int_distribution<qint64> pick(0, modules - 1);

    constexpr int ROUNDS = 3000;
    std::vector<double> check_known;
    std::vector<double> check_new;
    std::vector<double> release;
    QElapsedTimer t;
    int found = 0; // known IDs with a successful attempt (most: 2.5 % of attempts failed)
    for (int i = 0; i < ROUNDS; ++i) {
        // A module the line programmed before (the look-up finds its attempts), then a new one.
        for (const bool known : { true, false }) {
            const QString id = known ? QStringLiteral("%1").arg(pick(random), 10, 16, QLatin1Char('0'))
                                     : QStringLiteral("n%1").arg(i, 9, 10, QLatin1Char('0'));
            t.start();
            const LineCheck c = db.check_module(id, QStringLiteral("bench"), QStringLiteral("/dev/ttyUSB0"));
            (known ? check_known : check_new).push_back(double(t.nsecsElapsed()) / 1e6);
            if (known && !c.programmed.empty())
                ++found;
            t.start();
            db.release_claim(id, QStringLiteral("bench"), QStringLiteral("/dev/ttyUSB0"));
            release.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    if (found < ROUNDS * 9 / 10) {
        std::fprintf(
            stderr, "only %d of %d module IDs found: the data is not what scale.sh makes\n", found, ROUNDS);
        return 1;
    }
    print("look-up + claim, ID programmed before", spread(check_known), check_known.size());
    print("look-up + claim, new ID", spread(check_new), check_new.size());
    print("release of the claim", spread(release), release.size());

    // Reports of the middle day, week and month of the data.
    const QDate middle = first.addDays(365);
    struct Range {
        const char* name;
        int days;
    };
    for (const Range r : { Range { "report of one day", 1 }, Range { "report of one week", 7 },
             Range { "report of one month (30 days)", 30 } }) {
        for (const ReportPeriod by : { ReportPeriod::Day, ReportPeriod::Hour, ReportPeriod::Shift }) {
            ReportFilter f;
            f.since = middle.toString(Qt::ISODate);
            f.until = middle.addDays(r.days - 1).toString(Qt::ISODate);
            ReportPeriods p;
            p.by = by;
            p.shifts = { 6 * 60, 14 * 60, 22 * 60 };
            std::vector<double> took;
            qint64 attempts = 0;
            for (int i = 0; i < 5; ++i) {
                t.start();
                const LineReport rep = db.report(f, p);
                took.push_back(double(t.nsecsElapsed()) / 1e6);
                attempts = 0;
                for (const YieldRow& y : rep.yield)
                    attempts += y.attempts;
            }
            const char* by_name = by == ReportPeriod::Day ? "day"
                : by == ReportPeriod::Hour                ? "hour"
                                                          : "shift";
            const QByteArray what = QStringLiteral("%1 by %2 (%3 attempts)")
                                        .arg(QLatin1String(r.name), QLatin1String(by_name))
                                        .arg(attempts)
                                        .toUtf8();
            print(what.constData(), spread(took), took.size());
        }
    }
    return 0;
}
