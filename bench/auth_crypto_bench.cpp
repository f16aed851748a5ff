// The password proof against OpenSSL's bare PBKDF2 with the same parameters: the proof should
// cost no more than the key derivation it is built on. Prints both and their ratio.
#include "services/auth_crypto.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

const QString deviceId = QStringLiteral("NC-26TMP-XWF5B-AB2");
const QString password = QStringLiteral("Kq7mZ2xRtP9wVb");
const QString nonce = QStringLiteral("2lq8DsWGyZ0OvoKpUChxtFlpMWuKhNms");
const QString sessionId = QStringLiteral("3f7c1e0a-session");

void proof(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            norvu::AuthCrypto::createProofSync(deviceId, nonce, password, sessionId));
    }
}
BENCHMARK(proof)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void barePbkdf2(benchmark::State& state) {
    const QByteArray secret = password.toUtf8();
    const QByteArray salt = ("zazad-urivade/pkey/v3|" + deviceId).toUtf8();
    unsigned char key[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), 120000, EVP_sha256(), sizeof key, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(barePbkdf2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's time per iteration so the ratio can be printed after the run.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            times[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.times.count("proof") && reporter.times.count("barePbkdf2")) {
        std::printf("proof / bare PBKDF2 (CPU time): %.3f (aim: at most 1.05)\n",
                    reporter.times["proof"] / reporter.times["barePbkdf2"]);
    }
    benchmark::Shutdown();
    return 0;
}
