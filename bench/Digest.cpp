// The update archive's digest against the openssl command on the same file:
// bench_Digest [--size_mib=N] (512 by default). The file is made in the
// temporary folder and removed afterwards.
#include "update/Digest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

QString bigFile;
qint64 bigSize = 0;

void ours(benchmark::State& state) {
    for (auto _ : state) {
        const QString digest = Digest::sha256File(bigFile);
        if (digest.size() != 64)
            state.SkipWithError("no digest");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * bigSize);
}

void opensslCommand(benchmark::State& state) {
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), bigFile});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            state.SkipWithError("openssl failed");
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
    state.SetBytesProcessed(state.iterations() * bigSize);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 mib = 512;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size_mib=", 11) == 0)
            mib = std::atoll(argv[i] + 11);
    }
    benchmark::Initialize(&argc, argv);

    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("qvio-bench-XXXXXX")));
    if (!file.open())
        return 1;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (qint64 i = 0; i < mib; ++i) {
        chunk[0] = static_cast<char>(i);
        file.write(chunk);
    }
    file.flush();
    bigFile = file.fileName();
    bigSize = mib << 20;

    // Read once before timing, so both see the file in the page cache. Wall
    // time, as the command does its work in another process.
    Digest::sha256File(bigFile);
    benchmark::RegisterBenchmark("Digest/ours", ours)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Digest/openssl_dgst", opensslCommand)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0; // the temporary file goes with `file`
}
