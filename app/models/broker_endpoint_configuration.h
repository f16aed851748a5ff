// The broker endpoint list: turning a comma-separated text into validated ws:// and wss:// URIs,
// putting a preferred endpoint first, and choosing the next endpoint to try. Stateless; the
// broker link keeps the current list.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace norvu {

// Used when the build names no broker list: the operator's primary broker, then its standby.
inline constexpr char builtInBrokerUrls[] =
    "wss://broker1.norvuzedezar.net/ws,wss://broker2.norvuzedezar.net/ws";

// Parses a comma-separated text into 1 to 8 distinct endpoints in the form the URI parser writes
// them (scheme and host in lower case), blank pieces skipped and later duplicates dropped.
// Throws FormatError for a piece that is not a ws:// or wss:// URI with a host and without user
// information or fragment, for an empty result, and for more than eight endpoints.
QStringList parseBrokerEndpoints(const QString& text);

// A copy of endpoints rotated so that the first occurrence of preferred comes first; unchanged
// order when preferred is first or absent.
QStringList prioritizeBrokerEndpoint(const QStringList& endpoints, const QString& preferred);

// The first endpoint not in tried, searching cyclically from the one after current (from the
// start when current is empty or unknown); none once tried is as large as the list.
std::optional<QString> nextUntriedBrokerEndpoint(const QStringList& endpoints,
                                                 const QString& current,
                                                 const QSet<QString>& tried);

// The list a main window starts with: the build's broker list, or the built-in one when the
// build leaves it blank. Throws FormatError as parseBrokerEndpoints does for an invalid build list.
QStringList resolveBrokerEndpoints();
QStringList resolveBrokerEndpoints(const QString& compiledText);

}  // namespace norvu
