// What the fuzz targets share: the input as bytes or text, split into fields, and a check that
// stops the run, so that libFuzzer keeps the input that broke a decoder's promise.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sanitizer/common_interface_defs.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace norvu::fuzz {

// Written where the sanitizers report, which stays open when libFuzzer closes stderr.
[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
    char report[1024];
    std::snprintf(report, sizeof report, "%s:%d: fuzz check failed: %s", file, line, condition);
    __sanitizer_report_error_summary(report);
    std::abort();
}

inline QByteArrayView bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)};
}

inline QString text(QByteArrayView bytes) {
    return QString::fromUtf8(bytes);
}

// The input cut at every separator byte; the pieces may be empty.
inline QList<QByteArrayView> fields(QByteArrayView input, char separator) {
    QList<QByteArrayView> pieces;
    qsizetype start = 0;
    for (qsizetype end = input.indexOf(separator); end >= 0;
         end = input.indexOf(separator, start)) {
        pieces.append(input.sliced(start, end - start));
        start = end + 1;
    }
    pieces.append(input.sliced(start));
    return pieces;
}

}  // namespace norvu::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? void() : norvu::fuzz::fail(#condition, __FILE__, __LINE__))
